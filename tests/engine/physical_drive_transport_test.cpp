/*
 * Tests, on a simulated machine, how the physical-drive transport reaches an ATA drive at
 * PhysicalDrive3: identify, SMART enable and the SMART data and threshold reads. Each is tried
 * first as an ATA pass-through and then as the SMART requests, each switched by a flag. Each test
 * checks the call's result (wrapped in Closed), the bytes the drive handed back, the log lines
 * written and the recorded DeviceIoControl requests, byte by byte. The fixture puts disk_ at
 * PhysicalDrive3 before any test runs. Table-driven tests reset faults, knobs and drive state
 * before each case, so no case inherits the one before.
 */
#include "engine/transports/physical_drive_transport.h"

#include "ata_transport_fixture.h"
#include "platform/device.h"
#include "sim/devices/ata_physical_drive.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;

// The log line written before each request; a line ending in "(ATA_PASS_THROUGH)" marks the
// pass-through road, and a line without it marks the SMART request.
constexpr const wchar_t* kIdentifyPassThroughLine = L"SendAtaCommandPd - IDENTIFY_DEVICE (ATA_PASS_THROUGH)";
constexpr const wchar_t* kIdentifySmartLine = L"SendAtaCommandPd - IDENTIFY_DEVICE";
constexpr const wchar_t* kEnablePassThroughLine = L"SendAtaCommandPd - SMART_CONTROL_STATUS (ATA_PASS_THROUGH)";
constexpr const wchar_t* kEnableSmartLine = L"SendAtaCommandPd - SMART_CONTROL_STATUS";

// The requests as the 32-bit programs send them: ATA_PASS_THROUGH_EX (Length 40, AtaFlags,
// DataTransferLength, TimeOutValue 2, DataBufferOffset 44, the task file at 32) with the data
// area at 44; SENDCMDINPARAMS (cBufferSize, then IDEREGS at 4).
Bytes PassThroughRequest(Bytes taskFile, bool dataIn) {
    // A request that moves no data, such as the SMART enable, is the 44-byte header alone, with
    // AtaFlags and DataTransferLength left at zero.
    if (!dataIn) {
        return BytesAt(44, {{0, {40}}, {12, {2}}, {20, {44}}, {32, taskFile}});
    }
    // With data it is 44 + 512 = 556 bytes: AtaFlags 2 at offset 2, DataTransferLength 0x0200 =
    // 512 at offset 8 (little-endian), and 0xCF as the first byte of the data area, which stays
    // there when the drive moves nothing.
    return BytesAt(556, {{0, {40, 0, 2}}, {8, {0x00, 0x02}}, {12, {2}}, {20, {44}}, {32, taskFile}, {44, {0xCF}}});
}

// SENDCMDINPARAMS in `size` bytes: cBufferSize at 0, then the IDEREGS bytes from offset 4 in the
// order features, count, number, cylinder low, cylinder high, drive/head, command.
Bytes SmartRequest(std::size_t size, Bytes bufferSize, Bytes registers) {
    return BytesAt(size, {{0, bufferSize}, {4, registers}});
}

// The drive of the base fixture, reachable as PhysicalDrive3; identify_ is the 512-byte buffer
// that identify fills.
class PhysicalDriveTransportTest : public AtaTransportTest {
protected:
    PhysicalDriveTransportTest() { machine_.AddDevice(L"\\\\.\\PhysicalDrive3", disk_); }

    // Wraps drive_, so a test steers the device's replies through disk_ (knobs, empty model) and
    // the ATA state through drive_.
    std::shared_ptr<sim::AtaPhysicalDrive> disk_ = std::make_shared<sim::AtaPhysicalDrive>(drive_);
    BYTE identify_[512] = {};
};

// 259 is 0x103 and 0x7FFFFF03 also ends in byte 3, so each number opens PhysicalDrive3; every open
// asks for read and write, shares both ways and passes no flags.
TEST_F(PhysicalDriveTransportTest, OpensTheDriveOfTheLowEightBitsOfItsNumber) {
    for (const int number : {3, 259, 0x7FFFFF03}) {
        platform::ScopedHandle drive(oculon::GetIoCtrlHandle(number));
        EXPECT_TRUE(drive.valid()) << number;
    }
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(256 + 3, 0xA0, identify_)), platform::TRUE);
    for (const sim::TraceEntry& open : machine_.trace().Calls("CreateFile")) {
        EXPECT_EQ(open.target, L"\\\\.\\PhysicalDrive3");
        EXPECT_EQ(open.access, platform::GENERIC_READ | platform::GENERIC_WRITE);
        EXPECT_EQ(open.shareMode, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
        EXPECT_EQ(open.disposition, platform::OPEN_EXISTING);
        EXPECT_EQ(open.flags, 0u);
    }
    // A drive the machine does not have.
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(4, 0xA0, identify_)), platform::FALSE);
}

// With both switches on, identify sends one 556-byte pass-through with device 0xA0 and command
// 0xEC and returns the drive's own identify block, without a second request.
TEST_F(PhysicalDriveTransportTest, IdentifyTakesThePassThroughFirstWhenBothSwitchesAreOn) {
    ASSERT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    EXPECT_EQ(Log(), std::vector<std::wstring>{kIdentifyPassThroughLine});

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kAtaPassThrough);
    EXPECT_EQ(requests[0].inSize, 556u);
    EXPECT_EQ(requests[0].outSize, 556u);
    // Task file order: features, count, LBA low, mid, high, device, command, reserved.
    EXPECT_EQ(requests[0].input, PassThroughRequest({0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, true));
}

// Each case turns at least one switch off, so every call sends only its SMART request: four calls,
// four requests.
TEST_F(PhysicalDriveTransportTest, WithOneSwitchOffOnlyTheSmartRequestsAreSent) {
    struct Case {
        int ataPassThrough, ataPassThroughSmart;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{0, 0}}) {
        SetPassThrough(c.ataPassThrough, c.ataPassThroughSmart);
        // Trace cleared and log length noted, so only this case's requests and lines are compared.
        machine_.trace().Clear();
        const std::size_t linesBefore = Log().size();

        ASSERT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::TRUE);
        EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
        EXPECT_EQ(Closed(smart_.ControlSmartStatusPd(3, 0xA0)), platform::TRUE);
        const auto record = std::make_unique<oculon::ATA_SMART_INFO>();
        EXPECT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, *record)), platform::TRUE);
        Closed(smart_.GetSmartThresholdPd(3, 0xA0, *record));  // its result is the interpretation's
        EXPECT_EQ(LogSince(linesBefore),
                  (std::vector<std::wstring>{kIdentifySmartLine, kEnableSmartLine, L"SendAtaCommandPd - SMART_READ_DATA",
                                             L"SendAtaCommandPd - SMART_READ_THRESHOLDS"}));

        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[2].code, kSmartRcvDriveData);
        // The data read (0xD0) and threshold read (0xD1) go as SMART_RCV_DRIVE_DATA with cylinder
        // 0x4F/0xC2 and command 0xB0; cBufferSize 0x0200 is 512.
        EXPECT_EQ(requests[2].input, SmartRequest(33, {0x00, 0x02}, {0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}));
        EXPECT_EQ(requests[3].code, kSmartRcvDriveData);
        EXPECT_EQ(requests[3].input, SmartRequest(33, {0x00, 0x02}, {0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}));
        EXPECT_EQ(requests[0].code, kSmartRcvDriveData);
        EXPECT_EQ(requests[0].inSize, 33u);
        // 528 out is the 16-byte SENDCMDOUTPARAMS header plus 512 bytes of identify data.
        EXPECT_EQ(requests[0].outSize, 528u);
        EXPECT_EQ(requests[0].input, SmartRequest(33, {0x00, 0x02}, {0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xEC}));
        EXPECT_EQ(requests[1].code, kSmartSendDriveCommand);
        EXPECT_EQ(requests[1].inSize, 32u);
        EXPECT_EQ(requests[1].outSize, 16u);
        // The enable (0xD8) goes as SMART_SEND_DRIVE_COMMAND: 32 bytes in, cBufferSize zero, and
        // only the 16-byte header out.
        EXPECT_EQ(requests[1].input, SmartRequest(32, {}, {0xD8, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}));
    }
}

// A pass-through identify whose model is empty is sent again as the SMART request, and the second
// answer is the one kept.
TEST_F(PhysicalDriveTransportTest, IdentifyWithAnEmptyModelIsRepeatedThroughTheSmartRequest) {
    disk_->SetEmptyModelOnPassThrough(true);
    ASSERT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    EXPECT_EQ(RequestCodes(), (std::vector<platform::DWORD>{kAtaPassThrough, kSmartRcvDriveData}));
    EXPECT_EQ(Log(), (std::vector<std::wstring>{kIdentifyPassThroughLine, kIdentifySmartLine}));

    // The buffer was zeroed before the second road: when that fails too, nothing of the
    // model-less answer is left.
    FailRequests(kSmartRcvDriveData);
    // A failing second road leaves the buffer all zero rather than holding the model-less answer.
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::FALSE);
    EXPECT_EQ(ToBytes(identify_), Bytes(512, 0));
}

// Each case fails every road; the buffer is filled with 0x5A first, so an all-zero result shows
// that identify clears it on failure and copies nothing in.
TEST_F(PhysicalDriveTransportTest, IdentifyFailsWhenEveryRoadFails) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"the drive cannot be opened",
         [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); }},
        {"both requests fail",
         [&] { machine_.faults().Inject({.call = "DeviceIoControl", .count = sim::Fault::kForever}); }},
        {"the SMART request returns 527 bytes", [&] {
             // 527 bytes is one short of the 528 the SMART identify expects; the pass-through has
             // already failed, so this short answer is the last road and is refused.
             FailRequests(kAtaPassThrough);
             disk_->Knobs() = {.code = kSmartRcvDriveData, .returnedBytes = 527};
         }},
        {"the SMART request returns only its header", [&] {
             FailRequests(kAtaPassThrough);
             disk_->Knobs() = {.code = kSmartRcvDriveData, .withoutData = true};
         }},
        {"no drive at that position", [&] { drive_->SetAnswersAt(false, true); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a drive that answers at 0xA0 only, with no fault or knob left
        // over.
        machine_.faults().Clear();
        disk_->Knobs() = {};
        drive_->SetAnswersAt(true, false);
        c.arrange();
        std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
        EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(identify_), Bytes(512, 0)) << c.what;
    }
    // A null buffer fails.
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, nullptr)), platform::FALSE);
}

// With no drive ever opened, identify logs only its pass-through line while the enable logs both
// of its lines, and no request reaches a device.
TEST_F(PhysicalDriveTransportTest, SmartRequestLineIsWrittenOnlyOnceTheDriveIsOpen) {
    machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever});
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::FALSE);
    EXPECT_EQ(Closed(smart_.ControlSmartStatusPd(3, 0xA0)), platform::FALSE);
    EXPECT_EQ(Log(), (std::vector<std::wstring>{kIdentifyPassThroughLine, kEnablePassThroughLine, kEnableSmartLine}));
    EXPECT_TRUE(Requests().empty());
}

// A drive that answers only at 0xB0 is reached on both roads; input[9] is the IDEREGS drive/head
// byte (4 + 5).
TEST_F(PhysicalDriveTransportTest, SecondDeviceAnswersAtB0OnBothRoads) {
    drive_->SetAnswersAt(false, true);
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xB0, identify_)), platform::TRUE);
    EXPECT_EQ(Requests().back().input, PassThroughRequest({0, 0, 0, 0, 0, 0xB0, 0xEC, 0}, true));
    SetPassThrough(0, 0);
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xB0, identify_)), platform::TRUE);
    EXPECT_EQ(Requests().back().input[9], 0xB0);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
}

// The enable succeeds on its 44-byte pass-through alone, without the SMART command; once the
// pass-through fails, SMART_SEND_DRIVE_COMMAND follows and its result decides.
TEST_F(PhysicalDriveTransportTest, EnableFallsBackToTheSmartCommandWhenThePassThroughFails) {
    drive_->SetSmartEnabled(false);
    EXPECT_EQ(Closed(smart_.ControlSmartStatusPd(3, 0xA0)), platform::TRUE);
    EXPECT_TRUE(drive_->SmartEnabled());
    EXPECT_EQ(RequestCodes(), std::vector<platform::DWORD>{kAtaPassThrough});
    EXPECT_EQ(Requests()[0].inSize, 44u);
    EXPECT_EQ(Requests()[0].outSize, 44u);
    EXPECT_EQ(Requests()[0].input, PassThroughRequest({0xD8, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0}, false));
    EXPECT_EQ(Log(), std::vector<std::wstring>{kEnablePassThroughLine});

    // The pass-through fails: the SMART command's result is the answer, whatever it is.
    machine_.trace().Clear();
    drive_->SetSmartEnabled(false);
    FailRequests(kAtaPassThrough);
    EXPECT_EQ(Closed(smart_.ControlSmartStatusPd(3, 0xA0)), platform::TRUE);
    EXPECT_TRUE(drive_->SmartEnabled());
    EXPECT_EQ(RequestCodes(), (std::vector<platform::DWORD>{kAtaPassThrough, kSmartSendDriveCommand}));
    FailRequests(kSmartSendDriveCommand);
    EXPECT_EQ(Closed(smart_.ControlSmartStatusPd(3, 0xA0)), platform::FALSE);
}

// A pass-through that moves no data still returns TRUE; the caller's 0x5A buffer comes back zeroed
// apart from the request's 0xCF marker.
TEST_F(PhysicalDriveTransportTest, PassThroughThatMovesNoDataLeavesItsMarker) {
    disk_->Knobs() = {.code = kAtaPassThrough, .withoutData = true};
    BYTE data[512];
    std::fill(std::begin(data), std::end(data), BYTE{0x5A});
    EXPECT_EQ(Closed(smart_.SendAtaCommandPd(3, 0xA0, 0xB0, 0xD0, data, 512)), platform::TRUE);
    EXPECT_EQ(ToBytes(data), BytesAt(512, {{0, {0xCF}}}));

    // So an identify without data goes on to the SMART request.
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
}

// 513 bytes is more than the 512-byte data area, so it is refused before any open or request;
// exactly 512 is sent and returns the identify block.
TEST_F(PhysicalDriveTransportTest, SendAtaCommandRefusesMoreThanItsDataArea) {
    BYTE data[1024] = {};
    EXPECT_EQ(Closed(smart_.SendAtaCommandPd(3, 0xA0, 0xEC, 0, data, 513)), platform::FALSE);
    EXPECT_EQ(machine_.trace().Count("CreateFile"), 0u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Closed(smart_.SendAtaCommandPd(3, 0xA0, 0xEC, 0, data, 512)), platform::TRUE);
    EXPECT_EQ(ToBytes(data), ToBytes(drive_->OwnBlocks().identify));
}

// Swaps in a drive built from a real drive's blocks and adds it at PhysicalDrive3 again; the
// record's two blocks start as 0x5A, so a read that writes nothing shows.
class PhysicalDriveSmartReadTest : public PhysicalDriveTransportTest {
protected:
    PhysicalDriveSmartReadTest() {
        drive_ = std::make_shared<sim::AtaDrive>(RealDriveBlocks("SAMSUNG_HD501LJ--CR100-12"));
        disk_ = std::make_shared<sim::AtaPhysicalDrive>(drive_);
        machine_.AddDevice(L"\\\\.\\PhysicalDrive3", disk_);
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        std::fill(std::begin(record_.SmartReadThreshold), std::end(record_.SmartReadThreshold), BYTE{0x5A});
    }

    oculon::ATA_SMART_INFO record_;
};

// A nonzero attribute count and threshold value show that the bytes were parsed into the record as
// well as copied.
TEST_F(PhysicalDriveSmartReadTest, ReadsTakeThePassThroughFirst) {
    ASSERT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    EXPECT_GT(record_.AttributeCount, 0) << "the data went through FillSmartData";
    ASSERT_EQ(Closed(smart_.GetSmartThresholdPd(3, 0xA0, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(drive_->OwnBlocks().thresholds));
    EXPECT_NE(record_.Threshold[0].ThresholdValue, 0) << "the thresholds went through FillSmartThreshold";

    EXPECT_EQ(Log(), (std::vector<std::wstring>{L"SendAtaCommandPd - SMART_READ_DATA (ATA_PASS_THROUGH)",
                                                L"SendAtaCommandPd - SMART_READ_THRESHOLDS (ATA_PASS_THROUGH)"}));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].input, PassThroughRequest({0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0}, true));
    EXPECT_EQ(requests[1].input, PassThroughRequest({0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0}, true));
}

// Main command 0xB0 with sub-command 0xD0 produces the same task file as the attribute read.
TEST_F(PhysicalDriveSmartReadTest, ASmartCommandGivenByItsCodesCarriesTheRegistersOfTheRead) {
    BYTE data[512] = {};
    ASSERT_EQ(Closed(smart_.SendAtaCommandPd(3, 0xA0, 0xB0, 0xD0, data, 512)), platform::TRUE);
    EXPECT_EQ(ToBytes(data), ToBytes(drive_->OwnBlocks().smartData));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].input, PassThroughRequest({0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0}, true));
}

// With the pass-through failing, each read logs both lines and sends two requests, pass-through
// then SMART, so the SMART ones are the second and fourth.
TEST_F(PhysicalDriveSmartReadTest, ReadsFallBackToTheSmartRequest) {
    FailRequests(kAtaPassThrough);
    ASSERT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    ASSERT_EQ(Closed(smart_.GetSmartThresholdPd(3, 0xA0, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(drive_->OwnBlocks().thresholds));

    EXPECT_EQ(Log(), (std::vector<std::wstring>{L"SendAtaCommandPd - SMART_READ_DATA (ATA_PASS_THROUGH)",
                                                L"SendAtaCommandPd - SMART_READ_DATA",
                                                L"SendAtaCommandPd - SMART_READ_THRESHOLDS (ATA_PASS_THROUGH)",
                                                L"SendAtaCommandPd - SMART_READ_THRESHOLDS"}));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].code, kSmartRcvDriveData);
    EXPECT_EQ(requests[1].input, SmartRequest(33, {0x00, 0x02}, {0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}));
    EXPECT_EQ(requests[3].input, SmartRequest(33, {0x00, 0x02}, {0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}));
}

// In every case both reads fail and both blocks keep their 0x5A fill.
TEST_F(PhysicalDriveSmartReadTest, FailedReadLeavesTheBlockAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"both requests fail", [&] { machine_.faults().Inject({.call = "DeviceIoControl", .count = sim::Fault::kForever}); }},
        {"the SMART request returns 527 bytes", [&] {
             SetPassThrough(0, 0);
             // 527 bytes is one short of the full SMART answer, so it is refused.
             disk_->Knobs() = {.returnedBytes = 527};
         }},
        {"the drive has SMART off", [&] {
             SetPassThrough(0, 0);
             // With SMART off, the SMART road refuses the read.
             drive_->SetSmartEnabled(false);
         }},
        {"the drive cannot be opened", [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        disk_->Knobs() = {};
        drive_->SetSmartEnabled(true);
        SetPassThrough(1, 1);
        c.arrange();
        EXPECT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, record_)), platform::FALSE) << c.what;
        EXPECT_EQ(Closed(smart_.GetSmartThresholdPd(3, 0xA0, record_)), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A)) << c.what;
    }
}

// A read refused while SMART is off succeeds once the enable has turned SMART on.
TEST_F(PhysicalDriveSmartReadTest, SmartEnabledAfterARefusedRead) {
    SetPassThrough(0, 0);
    drive_->SetSmartEnabled(false);
    EXPECT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, record_)), platform::FALSE);
    EXPECT_EQ(Closed(smart_.ControlSmartStatusPd(3, 0xA0)), platform::TRUE);
    EXPECT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
}

// Only one request is sent, with no fallback; the read still fails, yet the record's data block
// now holds the marker answer.
TEST_F(PhysicalDriveSmartReadTest, PassThroughThatTheDriveRefusesHandsOnItsMarker) {
    // The pass-through succeeds whatever the drive answered, so its buffer, with the marker,
    // is what the attributes are read from.
    drive_->SetSmartEnabled(false);
    EXPECT_EQ(Closed(smart_.GetSmartAttributePd(3, 0xA0, record_)), platform::FALSE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), BytesAt(512, {{0, {0xCF}}}));
    EXPECT_EQ(RequestCodes(), std::vector<platform::DWORD>{kAtaPassThrough});
}

}  // namespace
