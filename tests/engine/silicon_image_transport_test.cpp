// The Silicon Image transport: the identify through the controller's SCSI port, and the
// drive's S.M.A.R.T. data from its physical drive's failure prediction, else from WMI.
#include "ata_transport_fixture.h"
#include "platform/device.h"
#include "sim/devices/silicon_image_miniport.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;

constexpr platform::DWORD kScsiMiniport = 0x4D008;
constexpr platform::DWORD kPredictFailure = 0x2D1100;

class SiliconImageTransportTest : public AtaTransportTest {
protected:
    SiliconImageTransportTest() {
        drive_ = std::make_shared<sim::AtaDrive>(RealDriveBlocks("ST9160821AS--3.CLH"));
        AddScsiController(4, std::make_shared<sim::SiliconImageMiniport>());
        AddDriveToController(drive_, {.path = 1}, 2);
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
    }

    BYTE identify_[512] = {};
    oculon::ATA_SMART_INFO record_;
};

// SRB_IO_CONTROL (28, "CMD_IDE ", Timeout 5, ControlCode 42008h, ReturnCode FFFFFFFFh, Length
// 536), the port as 16 bits at 28, a 1 at 30; 564 bytes in and out.
TEST_F(SiliconImageTransportTest, IdentifyAsksTheControllerForTheDriveOnItsPort) {
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 1, 3112, identify_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, L"\\\\.\\Scsi4:");
    EXPECT_EQ(requests[0].code, kScsiMiniport);
    EXPECT_EQ(requests[0].inSize, 564u);
    EXPECT_EQ(requests[0].outSize, 564u);
    EXPECT_EQ(requests[0].input, BytesAt(564, {{0, {28}},
                                               {4, TextBytes("CMD_IDE ")},
                                               {12, {5}},
                                               {16, LeBytes(0x42008)},
                                               {20, {0xFF, 0xFF, 0xFF, 0xFF}},
                                               {24, LeBytes(536)},
                                               {28, {1, 0, 1, 0}}}));
    EXPECT_TRUE(Log().empty());

    // Nothing but the request's success is looked at; a failed one leaves the buffer alone.
    std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 0, 3112, identify_)), platform::FALSE);
    EXPECT_EQ(ToBytes(identify_), Bytes(512, 0x5A));
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 1, 3112, nullptr)), platform::FALSE);
}

TEST_F(SiliconImageTransportTest, AttributesComeFromTheFailurePredictionOfThePhysicalDrive) {
    ASSERT_EQ(Closed(smart_.GetSmartAttributeSi(2, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    EXPECT_GT(record_.AttributeCount, 0) << "the data went through FillSmartData";
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, L"\\\\.\\PhysicalDrive2");
    EXPECT_EQ(requests[0].code, kPredictFailure);
    EXPECT_EQ(requests[0].inSize, 516u);
    EXPECT_EQ(requests[0].outSize, 516u);
    EXPECT_EQ(requests[0].input, Bytes(516, 0));
}

// Without the failure prediction the WMI data takes its place; a record without a PNP device
// id has none, and this machine publishes no failure-prediction data.
TEST_F(SiliconImageTransportTest, AttributesFallBackToWmiWhenThePredictionFails) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int physicalDriveId = 2;
    };
    const Case cases[] = {
        {"the physical drive cannot be opened", [] {}, 3},
        {"the request fails", [&] { FailRequests(kPredictFailure); }},
        {"the drive has SMART off", [&] { drive_->SetSmartEnabled(false); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        drive_->SetSmartEnabled(true);
        c.arrange();
        for (const wchar_t* pnpDeviceId : {L"", L"IDE\\DISKST9160821AS\\5&1&0&0.0.0"}) {
            record_.PnpDeviceId = pnpDeviceId;
            EXPECT_EQ(Closed(smart_.GetSmartAttributeSi(c.physicalDriveId, record_)), platform::FALSE) << c.what;
            EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
        }
    }
}

}  // namespace
