/*
 * Tests the engine's pass-through methods for drives behind a USB bridge: identify, SMART enable,
 * and the data and threshold reads. Each method is called through smart_ for drive number 3, where
 * PutBehindBridge has put a simulated bridge of one family in front of drive_. kFamilies gives
 * each command type's expected command blocks as text. CommandBlock turns that text into bytes
 * with the target filled in, and ScsiPassThroughHeader wraps them in the 44-byte header that must
 * match each recorded request's input. Tests check the returned BOOL, the bytes written, the
 * requests and the log lines. SatSmartReadTest pre-fills the record's blocks with 0x5A so that an
 * untouched block can be recognised.
 */
#include <sstream>

#include "ata_transport_fixture.h"
#include "engine/drive_record.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;
using sim::BridgeFamily;

// The command blocks of each family, byte 0 first; T is the target.
struct FamilyBlocks {
    // The engine's command type: passed to the Sat methods directly, or through the record's
    // CommandType for the reads.
    int commandType;
    // The bridge that is put in front of the drive for this row; a bridge answers only blocks of
    // its own family.
    BridgeFamily family;
    // Space-separated hex bytes; each word "T" is replaced by the target byte in CommandBlock.
    const char* identify;
    const char* readData;
    const char* readThresholds;
    const char* enable;
};

// One row per bridge family, eight in all. Every loop test walks the whole table, so a row added
// here is checked by each of them.
const FamilyBlocks kFamilies[] = {
    {oculon::CMD_TYPE_SAT, BridgeFamily::Sat, "A1 08 0E 00 01 00 00 00 T EC 00 00", "A1 08 0E D0 01 01 4F C2 T B0 00 00",
     "A1 08 0E D1 01 01 4F C2 T B0 00 00", "A1 06 0E D8 00 01 4F C2 T B0 00 00"},
    {oculon::CMD_TYPE_SUNPLUS, BridgeFamily::Sunplus, "F8 00 22 10 01 00 01 00 00 00 T EC",
     "F8 00 22 10 01 D0 01 00 4F C2 T B0", "F8 00 22 10 01 D1 01 01 4F C2 T B0", "F8 00 22 10 01 D8 01 00 4F C2 T B0"},
    {oculon::CMD_TYPE_IO_DATA, BridgeFamily::IoData, "E3 00 00 01 01 00 00 T EC 00 00 00",
     "E3 00 D0 00 00 4F C2 T B0 00 00 00", "E3 00 D1 00 00 4F C2 T B0 00 00 00", "E3 00 D8 00 00 4F C2 T B0 00 00 00"},
    {oculon::CMD_TYPE_LOGITEC, BridgeFamily::Logitec, "E0 00 00 00 00 00 00 T EC 4C", "E0 00 D0 00 00 4F C2 T B0 4C",
     "E0 00 D1 00 00 4F C2 T B0 4C", "E0 00 D8 00 00 4F C2 T B0 4C"},
    {oculon::CMD_TYPE_BRIDGE_PR, BridgeFamily::BridgePr, "D8 15 00 00 06 7B 00 00 02 00 01 00 00 00 T EC",
     "D8 15 00 D0 06 7B 00 00 02 00 01 00 4F C2 T B0", "D8 15 00 D1 06 7B 00 00 02 00 01 01 4F C2 T B0",
     "D8 15 00 D8 06 7B 00 00 02 00 01 00 4F C2 T B0"},
    {oculon::CMD_TYPE_JMICRON, BridgeFamily::JMicron, "DF 10 00 02 00 00 01 00 00 00 T EC",
     "DF 10 00 02 00 D0 01 01 4F C2 T B0", "DF 10 00 02 00 D1 01 01 4F C2 T B0", "DF 10 00 02 00 D8 01 01 4F C2 T B0"},
    {oculon::CMD_TYPE_CYPRESS, BridgeFamily::Cypress, "24 24 00 BE 01 00 00 01 00 00 00 T EC 00 00 00",
     "24 24 00 BE 01 00 D0 00 00 4F C2 T B0 00 00 00", "24 24 00 BE 01 00 D1 00 00 4F C2 T B0 00 00 00",
     "24 24 00 BE 00 00 D8 00 00 4F C2 T B0 00 00 00"},
    {oculon::CMD_TYPE_ASM1352R, BridgeFamily::Asm1352r, "A1 1C 0E 00 01 00 00 00 T EC 00 00",
     "A1 1C 0E D0 01 01 4F C2 T B0 00 00", "A1 1C 0E D1 01 01 4F C2 T B0 00 00", "A1 1C 0E D8 00 01 4F C2 T B0 00 00"},
};

// Reads each whitespace-separated word as hex, except "T", which becomes target. For example, "A1
// 08 T" with target 0xA0 gives {0xA1, 0x08, 0xA0}. A word that is not hex makes std::stoul throw,
// and a value above 0xFF is cut to its low byte by the cast.
Bytes CommandBlock(const char* text, BYTE target) {
    Bytes bytes;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        bytes.push_back(word == "T" ? target : static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

// SCSI_PASS_THROUGH of the 32-bit programs: Length 44, CdbLength at 6, SenseInfoLength 24,
// DataIn 1, DataTransferLength at 12, TimeOutValue 2, DataBufferOffset 80, SenseInfoOffset
// 48, the command block at 28; only the header is sent.
Bytes ScsiPassThroughHeader(const Bytes& cdb, std::uint32_t transferLength) {
    // Only the low two bytes of transferLength are stored, low byte first, at offsets 12 and 13:
    // 512 gives 0x00, 0x02. The CDB length at 6 is cdb.size() cut to one byte.
    return BytesAt(44, {{0, {44}},
                        {6, {static_cast<std::uint8_t>(cdb.size()), 24, 1}},
                        {12, {static_cast<std::uint8_t>(transferLength), static_cast<std::uint8_t>(transferLength >> 8)}},
                        {16, {2}},
                        {20, {80}},
                        {24, {48}},
                        {28, cdb}});
}

// Label for failure messages, e.g. "command type 4" for the SAT row, the number the engine logs as
// ct.
std::wstring FamilyName(const FamilyBlocks& family) {
    return L"command type " + std::to_wstring(family.commandType);
}

// Adds the bridge helper and an identify buffer to the shared transport fixture.
class SatTransportTest : public AtaTransportTest {
protected:
    // The bridge holds the drive_ of the moment it is made. A test that replaces drive_ must
    // therefore call this afterwards. The name \\.\PhysicalDrive3 is why every call passes drive
    // number 3.
    std::shared_ptr<sim::UsbAtaBridge> PutBehindBridge(BridgeFamily family) {
        auto bridge = std::make_shared<sim::UsbAtaBridge>(family, drive_);
        machine_.AddDevice(L"\\\\.\\PhysicalDrive3", bridge);
        return bridge;
    }

    // Starts all zero. BridgeOfAnotherFamilyDoesNotAnswer compares against zeros without refilling
    // it.
    BYTE identify_[512] = {};
};

TEST_F(SatTransportTest, EachFamilyIdentifiesWithItsOwnCommandBlockAtBothTargets) {
    // First flag is the 0xA0 target, second 0xB0; both answer here so that both targets succeed.
    drive_->SetAnswersAt(true, true);
    for (const FamilyBlocks& family : kFamilies) {
        PutBehindBridge(family.family);
        for (const BYTE target : {BYTE{0xA0}, BYTE{0xB0}}) {
            // Cleared for each target so that the single request checked below is this call's own.
            machine_.trace().Clear();
            // The 0x5A fill makes any byte the copy leaves unwritten show against the drive's
            // identify block.
            std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
            ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, target, identify_, family.commandType)), platform::TRUE)
                << FamilyName(family) << " at " << int{target};
            EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));

            const auto requests = Requests();
            // One request only. It sends 44 bytes in, the header alone, and gets 592 out: the 80
            // bytes up to DataBufferOffset plus the 512-byte block.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].code, kScsiPassThrough);
            EXPECT_EQ(requests[0].inSize, 44u);
            EXPECT_EQ(requests[0].outSize, 592u);
            EXPECT_EQ(requests[0].input, ScsiPassThroughHeader(CommandBlock(family.identify, target), 512))
                << FamilyName(family);
        }
    }
}

TEST_F(SatTransportTest, EachFamilyEnablesWithItsOwnCommandBlockAtBothTargets) {
    drive_->SetAnswersAt(true, true);
    for (const FamilyBlocks& family : kFamilies) {
        PutBehindBridge(family.family);
        for (const BYTE target : {BYTE{0xA0}, BYTE{0xB0}}) {
            // SMART is switched off before each attempt, so each enable is seen to take effect on
            // its own.
            drive_->SetSmartEnabled(false);
            machine_.trace().Clear();
            ASSERT_EQ(Closed(smart_.ControlSmartStatusSat(3, target, family.commandType)), platform::TRUE);
            EXPECT_TRUE(drive_->SmartEnabled()) << FamilyName(family) << " at " << int{target};
            const auto requests = Requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].inSize, 44u);
            // 80 out, the header only: the enable carries no data, so its transfer length is 0.
            EXPECT_EQ(requests[0].outSize, 80u);
            EXPECT_EQ(requests[0].input, ScsiPassThroughHeader(CommandBlock(family.enable, target), 0))
                << FamilyName(family) << " at " << int{target};
        }
    }
}

TEST_F(SatTransportTest, BridgeOfAnotherFamilyDoesNotAnswer) {
    for (const FamilyBlocks& bridge : kFamilies) {
        PutBehindBridge(bridge.family);
        // Each bridge is sent the blocks of every other family. None may answer, so identify fails
        // and identify_ stays zero.
        for (const FamilyBlocks& sent : kFamilies) {
            if (sent.family == bridge.family) continue;
            EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, 0xA0, identify_, sent.commandType)), platform::FALSE)
                << FamilyName(sent) << " to the bridge of " << FamilyName(bridge);
            EXPECT_EQ(ToBytes(identify_), Bytes(512, 0));
        }
    }
    // Only the SCSI pass-through reaches a drive behind a bridge.
    EXPECT_EQ(Closed(smart_.DoIdentifyDevicePd(3, 0xA0, identify_)), platform::FALSE);
}

TEST_F(SatTransportTest, IdentifyLogsEachStepAndFailsOnAShortOrEmptyAnswer) {
    auto bridge = PutBehindBridge(BridgeFamily::Sat);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::wstring> log;
    };
    // tt is the target in decimal (0xA0 is 160) and ct the command type; every case calls with the
    // same three values.
    const std::wstring start = L"DoIdentifyDeviceSat pd=3, tt=160, ct=4";
    // A case expects success exactly when its log is the start line alone. Each failure adds one
    // line, carrying the last error in hex where the request was made.
    const Case cases[] = {
        {"a whole answer", [] {}, {start}},
        {"one byte short", [&] { bridge->Knobs() = {.returnedBytes = 591}; },
         {start, L"bRet == FALSE || dwReturned != length / Error Coce: 00000000"}},
        {"the header only", [&] { bridge->Knobs() = {.withoutData = true}; },
         {start, L"bRet == FALSE || dwReturned != length / Error Coce: 00000000"}},
        {"the request fails", [&] { FailRequests(kScsiPassThrough); },
         {start, L"bRet == FALSE || dwReturned != length / Error Coce: 0000001F"}},
        {"the request fails and the close changes the last error",
         [&] {
             // The close is made to fail with a different error after succeeding. The expected log
             // still shows the request's error, so the engine must take the error before the
             // handle is closed.
             FailRequests(kScsiPassThrough);
             machine_.faults().Inject({.call = "CloseHandle", .errorAfterSuccess = platform::ERROR_NOT_READY});
         },
         {start, L"bRet == FALSE || dwReturned != length / Error Coce: 0000001F"}},
        {"no drive at the target", [&] { drive_->SetAnswersAt(false, true); },
         {start, L"bRet == FALSE || dwReturned != length / Error Coce: 0000045D"}},
        {"the drive cannot be opened",
         [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); },
         {start, L"! hIoCtrl || hIoCtrl == INVALID_HANDLE_VALUE"}},
    };
    // Every case starts from the same state: no faults, default bridge knobs, the drive answering
    // only at 0xA0, and last error 0. Each arrange then changes just what its case needs.
    for (const Case& c : cases) {
        machine_.faults().Clear();
        bridge->Knobs() = {};
        drive_->SetAnswersAt(true, false);
        platform::SetLastError(0);
        c.arrange();
        // Only the lines written by this call are compared, not those of earlier cases.
        const std::size_t linesBefore = Log().size();
        const platform::BOOL expected = c.log.size() == 1 ? platform::TRUE : platform::FALSE;
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, 0xA0, identify_, oculon::CMD_TYPE_SAT)), expected) << c.what;
        EXPECT_EQ(LogSince(linesBefore), c.log) << c.what;
        // An earlier case left the drive's block in identify_, so a failing call must zero the
        // buffer itself.
        if (!expected) {
            EXPECT_EQ(ToBytes(identify_), Bytes(512, 0)) << c.what;
        }
    }
}

TEST_F(SatTransportTest, IdentifyOfZerosFails) {
    // A drive of all-zero blocks that answers only at 0xB0. The identify comes back whole but
    // zero, and the engine rejects it with the "count=0" line and a zeroed buffer.
    drive_ = std::make_shared<sim::AtaDrive>(sim::AtaDrive::Blocks{});
    drive_->SetAnswersAt(false, true);
    PutBehindBridge(BridgeFamily::JMicron);
    std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, 0xB0, identify_, oculon::CMD_TYPE_JMICRON)), platform::FALSE);
    EXPECT_EQ(Log(), (std::vector<std::wstring>{L"DoIdentifyDeviceSat pd=3, tt=176, ct=9", L"count=0"}));
    EXPECT_EQ(ToBytes(identify_), Bytes(512, 0));
    // A null buffer fails with its own log line, after the bridge has been set up to answer.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, 0xB0, nullptr, oculon::CMD_TYPE_JMICRON)), platform::FALSE);
    EXPECT_EQ(Log().back(), L"data == NULL");
}

TEST_F(SatTransportTest, CommandTypesWithoutABlockSendNothing) {
    PutBehindBridge(BridgeFamily::Sat);
    // Command types that have no block, plus 99, which matches none. Each must fail before any
    // request is sent.
    const int withoutBlock[] = {oculon::CMD_TYPE_UNKNOWN, oculon::CMD_TYPE_PHYSICAL_DRIVE, oculon::CMD_TYPE_SILICON_IMAGE,
                                oculon::CMD_TYPE_CSMI, oculon::CMD_TYPE_MEGARAID, 99};
    for (const int commandType : withoutBlock) {
        const std::size_t linesBefore = Log().size();
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, 0xA0, identify_, commandType)), platform::FALSE);
        EXPECT_EQ(LogSince(linesBefore),
                  (std::vector<std::wstring>{L"DoIdentifyDeviceSat pd=3, tt=160, ct=" + std::to_wstring(commandType),
                                             L"COMMAND_TYPE_UNKNOWN"}));
        EXPECT_EQ(Closed(smart_.ControlSmartStatusSat(3, 0xA0, commandType)), platform::FALSE);
        // ControlSmartStatusSat fails without logging: the log grows only by the identify's two
        // lines.
        EXPECT_EQ(Log().size(), linesBefore + 2) << "only the identify logs";
    }
    EXPECT_TRUE(Requests().empty());
    // Every open is matched by a close, even though no request was made.
    EXPECT_EQ(machine_.trace().Count("CloseHandle"), machine_.trace().Count("CreateFile"));
}

TEST_F(SatTransportTest, EnableSucceedsWheneverTheRequestDoes) {
    // A bridge of another family answers with a check condition and no data: the request
    // itself succeeded.
    PutBehindBridge(BridgeFamily::Cypress);
    drive_->SetSmartEnabled(false);
    // The Cypress bridge rejects the SAT block, yet the call reports TRUE while SMART stays off.
    EXPECT_EQ(Closed(smart_.ControlSmartStatusSat(3, 0xA0, oculon::CMD_TYPE_SAT)), platform::TRUE);
    EXPECT_FALSE(drive_->SmartEnabled());
    // Only a failed request makes the enable return FALSE.
    FailRequests(kScsiPassThrough);
    EXPECT_EQ(Closed(smart_.ControlSmartStatusSat(3, 0xA0, oculon::CMD_TYPE_CYPRESS)), platform::FALSE);
}

// Swaps in a drive built from a real drive's blocks, answering at both targets. It also marks both
// read blocks with 0x5A.
class SatSmartReadTest : public SatTransportTest {
protected:
    SatSmartReadTest() {
        // A real drive's data is used so that FillSmartData finds attributes and AttributeCount
        // becomes positive.
        drive_ = std::make_shared<sim::AtaDrive>(RealDriveBlocks("WDC_WD5000AAKS--00TMA0-12.01C01"));
        drive_->SetAnswersAt(true, true);
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        std::fill(std::begin(record_.SmartReadThreshold), std::end(record_.SmartReadThreshold), BYTE{0x5A});
    }

    oculon::ATA_SMART_INFO record_;
};

TEST_F(SatSmartReadTest, EachFamilyReadsDataAndThresholdsWithItsOwnCommandBlocks) {
    for (const FamilyBlocks& family : kFamilies) {
        PutBehindBridge(family.family);
        record_.CommandType = family.commandType;
        for (const BYTE target : {BYTE{0xA0}, BYTE{0xB0}}) {
            machine_.trace().Clear();
            // The data read fills SmartReadData and, through it, AttributeCount; the threshold
            // read fills SmartReadThreshold.
            ASSERT_EQ(Closed(smart_.GetSmartAttributeSat(3, target, record_)), platform::TRUE) << FamilyName(family);
            EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
            EXPECT_GT(record_.AttributeCount, 0);
            ASSERT_EQ(Closed(smart_.GetSmartThresholdSat(3, target, record_)), platform::TRUE) << FamilyName(family);
            EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(drive_->OwnBlocks().thresholds));

            const auto requests = Requests();
            // Two requests, data then thresholds, each expecting 512 bytes of data after the
            // 80-byte header.
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[0].outSize, 592u);
            EXPECT_EQ(requests[0].input, ScsiPassThroughHeader(CommandBlock(family.readData, target), 512))
                << FamilyName(family);
            EXPECT_EQ(requests[1].input, ScsiPassThroughHeader(CommandBlock(family.readThresholds, target), 512))
                << FamilyName(family);
        }
    }
    // Neither read writes a log line, whichever family or target is used.
    EXPECT_TRUE(Log().empty()) << "only the identify logs";
}

TEST_F(SatSmartReadTest, ReadsFailWithoutTheWholeBlockAndLeaveTheRecordAsItWas) {
    auto bridge = PutBehindBridge(BridgeFamily::Sat);
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a command type without a block", [&] { record_.CommandType = oculon::CMD_TYPE_PHYSICAL_DRIVE; }},
        {"a bridge of another family", [&] { record_.CommandType = oculon::CMD_TYPE_JMICRON; }},
        {"one byte short", [&] { bridge->Knobs() = {.returnedBytes = 591}; }},
        {"the header only", [&] { bridge->Knobs() = {.withoutData = true}; }},
        {"the drive has SMART off", [&] { drive_->SetSmartEnabled(false); }},
        {"the request fails", [&] { FailRequests(kScsiPassThrough); }},
        {"the drive cannot be opened",
         [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); }},
    };
    // Each case resets the faults, the knobs, SMART and the command type to a working setup. Its
    // arrange then breaks one thing, and both reads must fail while the 0x5A fill stays.
    for (const Case& c : cases) {
        machine_.faults().Clear();
        bridge->Knobs() = {};
        drive_->SetSmartEnabled(true);
        record_.CommandType = oculon::CMD_TYPE_SAT;
        c.arrange();
        EXPECT_EQ(Closed(smart_.GetSmartAttributeSat(3, 0xA0, record_)), platform::FALSE) << c.what;
        EXPECT_EQ(Closed(smart_.GetSmartThresholdSat(3, 0xA0, record_)), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A)) << c.what;
    }
}

// The whole block or nothing, whichever family carries the command.
TEST_F(SatSmartReadTest, EachFamilyFailsOnAnAnswerOneByteShort) {
    for (const FamilyBlocks& family : kFamilies) {
        // A fresh bridge of each family returns 591 bytes, one short of the 592 expected.
        auto bridge = PutBehindBridge(family.family);
        bridge->Knobs() = {.returnedBytes = 591};
        record_.CommandType = family.commandType;
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSat(3, 0xA0, identify_, family.commandType)), platform::FALSE)
            << FamilyName(family);
        EXPECT_EQ(ToBytes(identify_), Bytes(512, 0)) << FamilyName(family);
        EXPECT_EQ(Closed(smart_.GetSmartAttributeSat(3, 0xA0, record_)), platform::FALSE) << FamilyName(family);
        EXPECT_EQ(Closed(smart_.GetSmartThresholdSat(3, 0xA0, record_)), platform::FALSE) << FamilyName(family);
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << FamilyName(family);
        EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0x5A)) << FamilyName(family);
    }
}

TEST_F(SatSmartReadTest, ZeroDataFailsButZeroThresholdsAreTaken) {
    // A drive of all-zero blocks behind a SAT bridge that answers at 0xA0. The drive's own answer
    // flags are left as the fixture set them.
    drive_ = std::make_shared<sim::AtaDrive>(sim::AtaDrive::Blocks{});
    PutBehindBridge(BridgeFamily::Sat);
    record_.CommandType = oculon::CMD_TYPE_SAT;
    // All-zero data is rejected and the 0x5A fill stays.
    EXPECT_EQ(Closed(smart_.GetSmartAttributeSat(3, 0xA0, record_)), platform::FALSE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A));
    // Taken and handed to FillSmartThreshold, whose answer it is.
    Closed(smart_.GetSmartThresholdSat(3, 0xA0, record_));
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), Bytes(512, 0));
}

}  // namespace
