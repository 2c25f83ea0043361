// The CSMI transport against a simulated RAID controller whose driver implements CSMI.
#include "ata_transport_fixture.h"
#include "platform/device.h"
#include "sim/devices/csmi_miniport.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;
using platform::DWORD;

// The control code that every CSMI request is expected to travel under, checked against each
// recorded request in the first test.
constexpr DWORD kScsiMiniport = 0x4D008;
// SAS address of the simulated drive's phy. The fixture writes it into the phy entity at offset
// 48, and each STP request is expected to carry it at offset 32.
constexpr std::array<std::uint8_t, 8> kSasAddress{0x50, 0x01, 0x21, 0x00, 0x00, 0x00, 0x00, 0x07};

// SRB_IO_CONTROL with a CSMI signature, time-out 60 and the length after the header.
Bytes CsmiHeader(const char* signature, std::uint32_t controlCode, std::uint32_t size) {
    // BytesAt's first argument is the block length, so this header is 28 bytes. The length field
    // excludes the header: for a 168-byte request it holds 140.
    return BytesAt(28, {{0, {28}},
                        {4, TextBytes(signature)},
                        {12, {60}},
                        {16, LeBytes(controlCode)},
                        {24, LeBytes(size - 28)}});
}

// CSMI_SAS_STP_PASSTHRU_BUFFER: the phy and port identifiers at 28 and 29, the destination
// SAS address at 32, the command FIS at 44, the flags (read, PIO) at 64, the data length at 68.
Bytes StpRequest(Bytes fis, std::uint32_t dataLength) {
    // Control code 25 with a buffer of 168 bytes plus the data length. For IDENTIFY with 512 bytes
    // this gives 680 bytes, and the header's length field holds 652.
    Bytes request = CsmiHeader("CSMISAS", 25, 168 + dataLength);
    // Grows the request to its full size. The added bytes are zero, so the data area after the
    // parameters is expected to be sent zeroed.
    request.resize(168 + dataLength);
    // A 44-byte parameter block that is copied to offset 28. Its offsets 0, 1, 4, 16, 36 and 40
    // therefore land at 28, 29, 32, 44, 64 and 68, as the comment above lists.
    const Bytes parameters = BytesAt(44, {{0, {0x07, 0x21}},
                                          {4, Bytes(kSasAddress.begin(), kSasAddress.end())},
                                          {16, fis},
                                          {36, {0x11}},
                                          {40, LeBytes(dataLength)}});
    std::copy(parameters.begin(), parameters.end(), request.begin() + 28);
    return request;
}

class CsmiTransportTest : public AtaTransportTest {
protected:
    CsmiTransportTest() {
        drive_ = std::make_shared<sim::AtaDrive>(RealDriveBlocks("INTEL_SSDSA2CW120G3--4PC10302"));
        // Port 0x21, phy 0x07 and the SAS address must match what the entity carries, or the
        // miniport finds no drive on that phy.
        csmi_->AddPhy({.portIdentifier = 0x21, .attachedPhyIdentifier = 0x07,
                       .attachedSasAddress = kSasAddress, .drive = drive_});
        // Controller number 3 is why every request targets \\.\Scsi3: and why the engine calls
        // pass 3.
        port_ = AddScsiController(3, csmi_);
        // The phy entity as the phy information returns it; bytes the requests do not carry
        // are marked so that a wrong offset shows.
        entity_.fill(0xEE);
        // Port identifier at 28, SAS address at 48, attached phy identifier at 56. The engine
        // copies these into request bytes 29, 32 and 28 respectively.
        entity_[28] = 0x21;
        std::copy(kSasAddress.begin(), kSasAddress.end(), entity_.begin() + 48);
        entity_[56] = 0x07;
        // The 0x5A pattern lets a test tell whether a call wrote into the record;
        // FailuresLeaveTheRecordAsItWas relies on it.
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        std::fill(std::begin(record_.SmartReadThreshold), std::end(record_.SmartReadThreshold), BYTE{0x5A});
    }

    // The driver name that the driver information reply returns at offset 28.
    std::shared_ptr<sim::CsmiMiniport> csmi_ = std::make_shared<sim::CsmiMiniport>("iaStor");
    std::shared_ptr<sim::ScsiPort> port_;
    std::array<BYTE, 64> entity_{};
    BYTE identify_[512] = {};
    oculon::ATA_SMART_INFO record_;
};

TEST_F(CsmiTransportTest, EachCommandTravelsInAnStpPassThroughToItsPhy) {
    // Starting with SMART off makes the enable sent by ControlSmartStatusCsmi observable.
    drive_->SetSmartEnabled(false);
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceCsmi(3, entity_.data(), identify_)), platform::TRUE);
    ASSERT_EQ(Closed(smart_.ControlSmartStatusCsmi(3, entity_.data())), platform::TRUE);
    EXPECT_TRUE(drive_->SmartEnabled());
    ASSERT_EQ(Closed(smart_.GetSmartAttributeCsmi(3, entity_.data(), record_)), platform::TRUE);
    ASSERT_EQ(Closed(smart_.GetSmartThresholdCsmi(3, entity_.data(), record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    EXPECT_GT(record_.AttributeCount, 0);
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(drive_->OwnBlocks().thresholds));

    // Register host-to-device FIS: type, command bit, command, features, LBA low, mid and
    // high (the SMART key only for SMART), device A0h; the sector count stays 0.
    const Bytes expected[] = {
        StpRequest({0x27, 0x80, 0xEC, 0x00, 0x00, 0x00, 0x00, 0xA0}, 512),
        StpRequest({0x27, 0x80, 0xB0, 0xD8, 0x00, 0x4F, 0xC2, 0xA0}, 0),
        StpRequest({0x27, 0x80, 0xB0, 0xD0, 0x00, 0x4F, 0xC2, 0xA0}, 512),
        StpRequest({0x27, 0x80, 0xB0, 0xD1, 0x00, 0x4F, 0xC2, 0xA0}, 512),
    };
    // One recorded request per engine call, in call order. This is the order the expected array
    // follows: identify, enable, read data, read thresholds.
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].target, L"\\\\.\\Scsi3:");
        EXPECT_EQ(requests[i].code, kScsiMiniport);
        EXPECT_EQ(requests[i].inSize, expected[i].size());
        EXPECT_EQ(requests[i].outSize, expected[i].size());
        // Compares the whole buffer, header, parameters and zeroed data area alike, so any wrong
        // offset fails here.
        EXPECT_EQ(requests[i].input, expected[i]) << "request " << i;
    }
    // FillSmartData and FillSmartThreshold appear only after their reads, showing each read result
    // is parsed into the record.
    EXPECT_EQ(Log(), (std::vector<std::wstring>{L"DoIdentifyDeviceCsmi", L"ControlSmartStatusCsmi",
                                                L"GetSmartAttributeCsmi", L"FillSmartData", L"GetSmartThresholdCsmi",
                                                L"FillSmartThreshold"}));
}

TEST_F(CsmiTransportTest, CsmiRequestTakesTheSignatureOfItsControlCode) {
    const struct {
        DWORD controlCode;
        const char* signature;
        int size;
    } codes[] = {{1, "CSMIALL", 202}, {10, "CSMIARY", 128}, {11, "CSMIARY", 336}, {20, "CSMISAS", 2080},
                 {25, "CSMISAS", 168}};
    platform::ScopedHandle port(oculon::CAtaSmart::GetCsmiHandle(3));
    ASSERT_TRUE(port.valid());
    for (const auto& code : codes) {
        // Clearing the trace makes Requests() hold only this code's request.
        machine_.trace().Clear();
        Bytes buffer(static_cast<std::size_t>(code.size), 0);
        // RAID set index 0, the first set, for the RAID configuration request.
        if (code.controlCode == 11) buffer[28] = 0;  // the RAID set index
        EXPECT_EQ(oculon::CAtaSmart::CsmiIoctl(port.get(), code.controlCode, buffer.data(), code.size), platform::TRUE);
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u) << code.controlCode;
        EXPECT_EQ(requests[0].inSize, static_cast<DWORD>(code.size));
        EXPECT_EQ(requests[0].outSize, static_cast<DWORD>(code.size));
        // Only the 28-byte header is compared; the signature must follow the control code, e.g. 20
        // and 25 take CSMISAS.
        EXPECT_EQ(Bytes(requests[0].input.begin(), requests[0].input.begin() + 28),
                  CsmiHeader(code.signature, code.controlCode, static_cast<std::uint32_t>(code.size)))
            << code.controlCode;
        if (code.controlCode == 1) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 28)), "iaStor");
        }
    }

    // Codes the engine does not send, and a buffer without room for the header, send nothing.
    machine_.trace().Clear();
    Bytes buffer(2080);
    // None of these codes is in the table above, so CsmiIoctl refuses them before any request.
    for (const DWORD controlCode : {0u, 2u, 12u, 21u, 26u}) {
        EXPECT_EQ(oculon::CAtaSmart::CsmiIoctl(port.get(), controlCode, buffer.data(), 2080), platform::FALSE);
    }
    // 27 bytes is one short of the header, so nothing is sent.
    EXPECT_EQ(oculon::CAtaSmart::CsmiIoctl(port.get(), 1, buffer.data(), 27), platform::FALSE);
    EXPECT_EQ(oculon::CAtaSmart::CsmiIoctl(port.get(), 1, nullptr, 202), platform::FALSE);
    EXPECT_TRUE(Requests().empty());
}

// Only the errors of a driver without CSMI make a request fail; with any other error the
// answer is used as it stands.
TEST_F(CsmiTransportTest, FailedRequestCountsUnlessItsErrorSaysTheDriverHasNoCsmi) {
    // The first three errors mean the driver lacks CSMI and make the call return 0. The other
    // errors still yield 1.
    const struct {
        DWORD error;
        bool counts;
    } cases[] = {{platform::ERROR_INVALID_FUNCTION, false}, {platform::ERROR_NOT_SUPPORTED, false},
                 {platform::ERROR_DEV_NOT_EXIST, false},    {platform::ERROR_GEN_FAILURE, true},
                 {platform::ERROR_ACCESS_DENIED, true},     {platform::ERROR_IO_DEVICE, true}};
    for (const auto& c : cases) {
        machine_.faults().Clear();
        // kForever makes every miniport request in this round fail with the same error.
        machine_.faults().Inject({.call = "DeviceIoControl", .code = kScsiMiniport, .count = sim::Fault::kForever,
                                  .error = c.error});
        std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
        // When the error counts, the zero reply overwrites the 0x5A pattern; otherwise identify_
        // keeps it.
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceCsmi(3, entity_.data(), identify_)), c.counts ? 1 : 0) << c.error;
        EXPECT_EQ(ToBytes(identify_), c.counts ? Bytes(512, 0) : Bytes(512, 0x5A)) << c.error;
        Bytes driverInfo(202);
        platform::ScopedHandle port(oculon::CAtaSmart::GetCsmiHandle(3));
        // The same rule holds for a raw driver information request.
        EXPECT_EQ(oculon::CAtaSmart::CsmiIoctl(port.get(), 1, driverInfo.data(), 202), c.counts ? 1 : 0) << c.error;
    }
}

TEST_F(CsmiTransportTest, FailuresLeaveTheRecordAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int port = 3;
    };
    // Port 4 has no controller; the other two cases break port 3 by a CreateFile fault or by
    // removing the CSMI personality.
    const Case cases[] = {
        {"no such port", [] {}, 4},
        {"the port cannot be opened", [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); }},
        {"a port whose driver has no CSMI", [&] { port_->SetPersonality(nullptr); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        // Restored each round because the previous case may have removed the personality.
        port_->SetPersonality(csmi_);
        c.arrange();
        // Counting lines first lets LogSince show only this round's log lines.
        const std::size_t linesBefore = Log().size();
        EXPECT_EQ(Closed(smart_.GetSmartAttributeCsmi(c.port, entity_.data(), record_)), platform::FALSE) << c.what;
        EXPECT_EQ(Closed(smart_.GetSmartThresholdCsmi(c.port, entity_.data(), record_)), platform::FALSE) << c.what;
        EXPECT_EQ(Closed(smart_.ControlSmartStatusCsmi(c.port, entity_.data())), platform::FALSE) << c.what;
        // Each call logs its entry but no Fill line, since nothing came back to parse.
        EXPECT_EQ(LogSince(linesBefore), (std::vector<std::wstring>{L"GetSmartAttributeCsmi", L"GetSmartThresholdCsmi",
                                                                     L"ControlSmartStatusCsmi"}))
            << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A)) << c.what;
    }

    machine_.trace().Clear();
    // A null entity and a size of -1 are each refused before any system call, so the trace stays
    // empty.
    EXPECT_EQ(Closed(smart_.SendAtaCommandCsmi(3, nullptr, 0xEC, 0, identify_, 512)), platform::FALSE);
    EXPECT_EQ(Closed(smart_.SendAtaCommandCsmi(3, entity_.data(), 0xEC, 0, identify_, -1)), platform::FALSE);
    EXPECT_TRUE(machine_.trace().Entries().empty());
}

// The driver reports a phy without a drive in its return code, which is not looked at.
TEST_F(CsmiTransportTest, ReplyOfAPhyWithoutADriveIsTakenAsItStands) {
    // Phy 0x08 has no drive attached; the driver's return code says so, yet the call returns TRUE
    // and the zeroed reply is copied into identify_.
    entity_[56] = 0x08;
    std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceCsmi(3, entity_.data(), identify_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), Bytes(512, 0));
}

}  // namespace
