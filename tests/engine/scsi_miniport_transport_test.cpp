// The SCSI miniport transport against a simulated controller whose driver answers the
// "SCSIDISK" requests for drives by target id.
#include "ata_transport_fixture.h"
#include "platform/device.h"
#include "sim/devices/scsi_disk_miniport.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;

// Control code of every miniport request; requests are recognised and failed by it.
constexpr platform::DWORD kScsiMiniport = 0x4D008;

// SRB_IO_CONTROL (HeaderLength 28, "SCSIDISK", Timeout 2, ControlCode, Length 529), then
// SENDCMDINPARAMS without its bBuffer: cBufferSize, IDEREGS, bDriveNumber; 60 bytes in all.
Bytes ScsiDiskRequest(std::uint32_t controlCode, std::uint32_t bufferSize, Bytes registers, BYTE targetId) {
    // 60 bytes in all. Length is 529 whatever bufferSize is. Identify sends 0 as cBufferSize, and
    // the enable and both reads send 512.
    return BytesAt(60, {{0, {28}},
                        {4, TextBytes("SCSIDISK")},
                        {12, {2}},
                        {16, LeBytes(controlCode)},
                        {24, LeBytes(529)},
                        {28, LeBytes(bufferSize)},
                        {32, registers},
                        {40, {targetId}}});
}

// Puts one controller at port 2, whose miniport answers by target id, with drive_ at path 1,
// target 5 and physical drive 3. The tests address it as port 2, target 5.
class ScsiMiniportTransportTest : public AtaTransportTest {
protected:
    ScsiMiniportTransportTest() {
        AddScsiController(2, std::make_shared<sim::ScsiDiskMiniport>());
        AddDriveToController(drive_, {.path = 1, .target = 5}, 3);
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        std::fill(std::begin(record_.SmartReadThreshold), std::end(record_.SmartReadThreshold), BYTE{0x5A});
    }

    // Attaches the new drive at the same place, so that port 2, target 5 still reaches it.
    void UseDrive(const sim::AtaDrive::Blocks& blocks) {
        drive_ = std::make_shared<sim::AtaDrive>(blocks);
        AddDriveToController(drive_, {.path = 1, .target = 5}, 3);
    }
    void UseRealDrive() { UseDrive(RealDriveBlocks("SAMSUNG_HD501LJ--CR100-12")); }

    BYTE identify_[512] = {};
    oculon::ATA_SMART_INFO record_;
};

TEST_F(ScsiMiniportTransportTest, EachRequestCarriesItsCodeRegistersAndTargetId) {
    UseRealDrive();
    // SMART is switched off first, so the enable's effect shows in SmartEnabled.
    drive_->SetSmartEnabled(false);
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceScsi(2, 5, identify_)), platform::TRUE);
    ASSERT_EQ(Closed(smart_.ControlSmartStatusScsi(2, 5)), platform::TRUE);
    EXPECT_TRUE(drive_->SmartEnabled());
    ASSERT_EQ(Closed(smart_.GetSmartAttributeScsi(2, 5, record_)), platform::TRUE);
    ASSERT_EQ(Closed(smart_.GetSmartThresholdScsi(2, 5, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    EXPECT_GT(record_.AttributeCount, 0) << "the data went through FillSmartData";
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(drive_->OwnBlocks().thresholds));
    EXPECT_NE(record_.Threshold[0].ThresholdValue, 0) << "the thresholds went through FillSmartThreshold";

    const Bytes kSmart = {0x01, 0x01, 0x4F, 0xC2, 0x00, 0xB0};
    // Registers for the three SMART requests: the feature byte, then the six bytes they share.
    auto smartRegisters = [&](BYTE feature) {
        // Sized first and copied into: g++ 12 at -O3 misreads an insert after one element.
        Bytes registers(1 + kSmart.size(), feature);
        std::copy(kSmart.begin(), kSmart.end(), registers.begin() + 1);
        return registers;
    };
    // In call order: identify, enable, data, thresholds. The identify's registers differ from the
    // SMART ones.
    const Bytes expected[] = {
        ScsiDiskRequest(0x1B0501, 0, {0, 0, 0, 0, 0, 0, 0xEC}, 5),
        ScsiDiskRequest(0x1B0504, 512, smartRegisters(0xD8), 5),
        ScsiDiskRequest(0x1B0502, 512, smartRegisters(0xD0), 5),
        ScsiDiskRequest(0x1B0503, 512, smartRegisters(0xD1), 5),
    };
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].target, L"\\\\.\\Scsi2:");
        EXPECT_EQ(requests[i].code, kScsiMiniport);
        EXPECT_EQ(requests[i].inSize, 60u);
        // 557 bytes out for every request, the enable included.
        EXPECT_EQ(requests[i].outSize, 557u);
        EXPECT_EQ(requests[i].input, expected[i]) << "request " << i;
    }
    // Each open of the port asks for read and write access, shared read and write, an existing
    // device only, and no flags.
    for (const sim::TraceEntry& open : machine_.trace().Calls("CreateFile")) {
        EXPECT_EQ(open.access, platform::GENERIC_READ | platform::GENERIC_WRITE);
        EXPECT_EQ(open.shareMode, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
        EXPECT_EQ(open.disposition, platform::OPEN_EXISTING);
        EXPECT_EQ(open.flags, 0u);
    }
    EXPECT_TRUE(Log().empty());
}

// Identify and thresholds need their first byte set; the data is taken whatever it holds.
TEST_F(ScsiMiniportTransportTest, FirstDataByteDecidesIdentifyAndThresholdsButNotTheData) {
    sim::AtaDrive::Blocks blocks = RealDriveBlocks("SAMSUNG_HD501LJ--CR100-12");
    // Zeroing the first byte of each block: identify and thresholds then fail, while the data is
    // still taken.
    blocks.identify[0] = 0;
    blocks.smartData[0] = 0;
    blocks.thresholds[0] = 0;
    UseDrive(blocks);

    std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceScsi(2, 5, identify_)), platform::FALSE);
    EXPECT_EQ(ToBytes(identify_), Bytes(512, 0x5A));
    EXPECT_EQ(Closed(smart_.GetSmartAttributeScsi(2, 5, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(blocks.smartData));
    EXPECT_EQ(Closed(smart_.GetSmartThresholdScsi(2, 5, record_)), platform::FALSE);
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A));
}

TEST_F(ScsiMiniportTransportTest, FailuresLeaveTheRecordAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Defaults used by every case that does not name its own port and target id.
        int port = 2;
        BYTE targetId = 5;
    };
    // "no such port" overrides the port with 3, and "no drive at the target id" overrides the
    // target id with 4.
    const Case cases[] = {
        {"no such port", [] {}, 3},
        {"no drive at the target id", [] {}, 2, 4},
        {"the port cannot be opened", [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); }},
        {"the request fails", [&] { FailRequests(kScsiMiniport); }},
        {"the drive does not answer", [&] { drive_->SetAsleep(true); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        // The drive is woken before each case, since the last case puts it to sleep.
        drive_->SetAsleep(false);
        c.arrange();
        std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceScsi(c.port, c.targetId, identify_)), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(identify_), Bytes(512, 0x5A)) << c.what;
        EXPECT_EQ(Closed(smart_.GetSmartAttributeScsi(c.port, c.targetId, record_)), platform::FALSE) << c.what;
        EXPECT_EQ(Closed(smart_.GetSmartThresholdScsi(c.port, c.targetId, record_)), platform::FALSE) << c.what;
        // The enable fails as well, and none of the calls touches the 0x5A fill.
        EXPECT_EQ(Closed(smart_.ControlSmartStatusScsi(c.port, c.targetId)), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A)) << c.what;
    }
    // A drive that answers, but nowhere to put its data.
    machine_.faults().Clear();
    drive_->SetAsleep(false);
    // A null identify buffer fails even when everything else works.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceScsi(2, 5, nullptr)), platform::FALSE);
}

// A drive that aborts a SMART read: the driver answers with its error and no data, and the
// request itself succeeds.
TEST_F(ScsiMiniportTransportTest, AbortedReadStillWritesTheDataButNotTheThresholds) {
    // With SMART off the drive aborts the reads. The data read still copies the empty answer,
    // zeroing SmartReadData and AttributeCount, yet returns FALSE. The threshold read copies
    // nothing.
    drive_->SetSmartEnabled(false);
    EXPECT_EQ(Closed(smart_.GetSmartAttributeScsi(2, 5, record_)), platform::FALSE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0)) << "the empty answer was taken";
    EXPECT_EQ(record_.AttributeCount, 0);
    EXPECT_EQ(Closed(smart_.GetSmartThresholdScsi(2, 5, record_)), platform::FALSE);
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A));
}

}  // namespace
