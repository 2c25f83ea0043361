// The Silicon Image transport: the identify through the controller's SCSI port, and the
// drive's S.M.A.R.T. data from its physical drive's failure prediction, else from WMI.
#include "ata_transport_fixture.h"
#include "platform/device.h"
#include "platform/text.h"
#include "platform/volume.h"
#include "sim/devices/silicon_image_miniport.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;

// The miniport control code that the identify request carries.
constexpr platform::DWORD kScsiMiniport = 0x4D008;
// Control code of the failure-prediction request sent to the physical drive.
constexpr platform::DWORD kPredictFailure = 0x2D1100;

// A controller at SCSI port 4 with a Silicon Image miniport, its drive on path 1 as physical drive
// 2. Identify goes through port 4, and the data read goes through \\.\PhysicalDrive2.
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
    // Port 4, bus 1, chip 3112. The bus is the value written at offset 28, so 1 reaches the drive
    // on path 1.
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 1, 3112, identify_)), platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, L"\\\\.\\Scsi4:");
    EXPECT_EQ(requests[0].code, kScsiMiniport);
    EXPECT_EQ(requests[0].inSize, 564u);
    EXPECT_EQ(requests[0].outSize, 564u);
    // All of the 564 bytes outside the listed runs are expected to be zero.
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
    // Bus 0 holds no drive here, so the request fails.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 0, 3112, identify_)), platform::FALSE);
    EXPECT_EQ(ToBytes(identify_), Bytes(512, 0x5A));
    // A null buffer fails even though port and bus are right.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 1, 3112, nullptr)), platform::FALSE);
}

// A controller without its "\\.\ScsiN:" link is reached through a DOS name of its own device,
// defined for the request and removed after it.
class SiliconImageDosNameTest : public AtaTransportTest {
protected:
    // The controller of a chip as port `port`, its device named as its driver names it, with a
    // drive on its port 0.
    void AddUnlinkedController(std::uint8_t port, int chip, int physicalDriveId) {
        // With false the controller gets no \\.\ScsiN: link, and its device is named after the
        // chip, e.g. \Device\Scsi\SI31121 for 3112.
        AddScsiController(port, std::make_shared<sim::SiliconImageMiniport>(),
                          L"\\Device\\Scsi\\SI" + std::to_wstring(chip) + L"1", false);
        AddDriveToController(drive_, {.path = 0}, physicalDriveId);
    }
    std::vector<std::wstring> Definitions(const std::wstring& name) {
        // The targets defined for a DOS name in the simulated machine; empty once every definition
        // is removed.
        return machine_.deviceNames().Definitions(name);
    }
    // The device calls of the trace in order: the call, its target, and a DOS name's flags and
    // target path.
    std::vector<std::wstring> Calls() {
        // Each entry becomes "call target". DefineDosDevice also gets its flags and target path,
        // so the define (flags 1, raw target path) can be told from the removal (7, which adds
        // remove and exact match).
        std::vector<std::wstring> calls;
        for (const sim::TraceEntry& entry : machine_.trace().Entries()) {
            std::wstring call = platform::Utf8ToWide(entry.call) + L" " + entry.target;
            if (entry.call == "DefineDosDevice") call += L" " + std::to_wstring(entry.flags) + L" " + entry.text;
            calls.push_back(call);
        }
        return calls;
    }

    BYTE identify_[512] = {};
};

TEST_F(SiliconImageDosNameTest, NameIsDefinedForTheRequestOnlyAndNamedByTheChip) {
    AddUnlinkedController(5, 3112, 1);
    AddUnlinkedController(6, 3132, 2);
    AddUnlinkedController(7, 3114, 3);
    // 3512 is expected to go through the 3112 name and device, so its row matches the 3112 row.
    const struct {
        int port, siliconImageType;
        std::wstring name, target;
    } chips[] = {{5, 3512, L"tempBusSil3112", L"\\Device\\Scsi\\SI31121"},
                 {5, 3112, L"tempBusSil3112", L"\\Device\\Scsi\\SI31121"},
                 {6, 3132, L"tempBusSil3132", L"\\Device\\Scsi\\SI31321"},
                 {7, 3114, L"tempBusSil3114", L"\\Device\\Scsi\\SI31141"}};
    for (const auto& chip : chips) {
        machine_.trace().Clear();
        std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
        ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSi(chip.port, 0, chip.siliconImageType, identify_)), platform::TRUE)
            << chip.siliconImageType;
        EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
        const std::wstring scsiPort = L"\\\\.\\Scsi" + std::to_wstring(chip.port) + L":";
        // The port is tried first and fails. The name is then defined, opened, used and closed,
        // and only then removed.
        EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"CreateFile " + scsiPort,
                                                      L"DefineDosDevice " + chip.name + L" 1 " + chip.target,
                                                      L"CreateFile \\\\.\\" + chip.name,
                                                      L"DeviceIoControl \\\\.\\" + chip.name,
                                                      L"CloseHandle \\\\.\\" + chip.name,
                                                      L"DefineDosDevice " + chip.name + L" 7 " + chip.target}))
            << chip.siliconImageType;
        // Nothing is left defined under the name once the call returns.
        EXPECT_TRUE(Definitions(chip.name).empty()) << chip.siliconImageType;
    }
}

TEST_F(SiliconImageDosNameTest, NameIsTriedOnlyWhenTheScsiPortCannotBeOpened) {
    // This controller keeps its \\.\Scsi4: link, so the port opens and no name is defined.
    AddScsiController(4, std::make_shared<sim::SiliconImageMiniport>(), L"\\Device\\Scsi\\SI31121");
    AddDriveToController(drive_, {.path = 0}, 1);
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 0, 3112, identify_)), platform::TRUE);
    EXPECT_EQ(machine_.trace().Count("DefineDosDevice"), 0u);
}

TEST_F(SiliconImageDosNameTest, FailedRoadLeavesNoNameBehind) {
    AddUnlinkedController(5, 3112, 1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int siliconImageType = 3112;
        int scsiBus = 0;
    };
    // 3124 names a device that does not exist, and bus 3 has no drive. Every case still defines
    // the name and must remove it.
    const Case cases[] = {
        {"no device under the name", [] {}, 3124},
        {"no drive on that port of the controller", [] {}, 3112, 3},
        {"the name's device cannot be opened",
         [&] { machine_.faults().Inject({.call = "CreateFile", .target = L"\\\\.\\tempBusSil3112"}); }},
        {"the request fails", [&] { FailRequests(kScsiMiniport); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        c.arrange();
        // Cleared after arrange, so only the call's own entries are counted.
        machine_.trace().Clear();
        std::fill(std::begin(identify_), std::end(identify_), BYTE{0x5A});
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSi(5, c.scsiBus, c.siliconImageType, identify_)), platform::FALSE)
            << c.what;
        EXPECT_EQ(ToBytes(identify_), Bytes(512, 0x5A)) << c.what;
        const auto defines = machine_.trace().Calls("DefineDosDevice");
        // Exactly one define and one removal, and the removal succeeds.
        ASSERT_EQ(defines.size(), 2u) << c.what;
        EXPECT_EQ(defines[1].flags, 7u) << c.what;
        EXPECT_EQ(defines[1].result, platform::TRUE) << c.what;
        EXPECT_TRUE(Definitions(L"tempBusSil" + std::to_wstring(c.siliconImageType)).empty()) << c.what;
    }

    // A name that cannot be defined is neither opened nor removed.
    machine_.faults().Clear();
    // The define fails, so the trace ends there: no open, no request, no removal.
    machine_.faults().Inject({.call = "DefineDosDevice"});
    machine_.trace().Clear();
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceSi(5, 0, 3112, identify_)), platform::FALSE);
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"CreateFile \\\\.\\Scsi5:",
                                                  L"DefineDosDevice tempBusSil3112 1 \\Device\\Scsi\\SI31121"}));
}

// Only the definition made for the request goes; what another program defined stays.
TEST_F(SiliconImageDosNameTest, DefinitionsOfOtherProgramsStay) {
    AddUnlinkedController(5, 3112, 1);
    // Run once with the same target the engine defines and once with another. The exact-match
    // removal must take only the engine's own definition, leaving the other program's one.
    for (const wchar_t* theirs : {L"\\Device\\Scsi\\SI31121", L"\\Device\\Elsewhere"}) {
        ASSERT_TRUE(platform::DefineDosDeviceW(platform::DDD_RAW_TARGET_PATH, L"tempBusSil3112", theirs));
        ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSi(5, 0, 3112, identify_)), platform::TRUE) << theirs;
        EXPECT_EQ(Definitions(L"tempBusSil3112"), std::vector<std::wstring>{theirs});
        // The test removes its own definition after each round, so the next round starts with
        // none.
        ASSERT_TRUE(platform::DefineDosDeviceW(
            platform::DDD_RAW_TARGET_PATH | platform::DDD_REMOVE_DEFINITION | platform::DDD_EXACT_MATCH_ON_REMOVE,
            L"tempBusSil3112", theirs));
    }
}

TEST_F(SiliconImageTransportTest, AttributesComeFromTheFailurePredictionOfThePhysicalDrive) {
    // The drive's physical drive is 2, as the fixture attached it.
    ASSERT_EQ(Closed(smart_.GetSmartAttributeSi(2, record_)), platform::TRUE);
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    EXPECT_GT(record_.AttributeCount, 0) << "the data went through FillSmartData";
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, L"\\\\.\\PhysicalDrive2");
    EXPECT_EQ(requests[0].code, kPredictFailure);
    EXPECT_EQ(requests[0].inSize, 516u);
    EXPECT_EQ(requests[0].outSize, 516u);
    // 516 bytes in and out, the input all zero.
    EXPECT_EQ(requests[0].input, Bytes(516, 0));
}

// A drive added through the controller: its data confirmed by its own physical drive, its
// thresholds taken as read only when the drive gave some.
TEST_F(SiliconImageTransportTest, ThresholdsCountAsReadOnlyWhenTheDriveGaveThem) {
    const struct {
        const char* what;
        bool withoutEntries;
        int isThresholdCorrect;
    } cases[] = {{"the drive's thresholds", false, 1}, {"a threshold block without an entry", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // vars is cleared so that back() is this round's added record.
        smart_.vars.clear();
        if (c.withoutEntries) drive_->QueueThresholds(sim::AtaBlock{});
        ASSERT_EQ(Closed(smart_.DoIdentifyDeviceSi(4, 1, 3112, identify_)), platform::TRUE);
        // The identify block just read is handed to AddDisk, which must return TRUE in both cases.
        ASSERT_EQ(Closed(smart_.AddDisk(2, 4, 0, 1, 0xA0, oculon::CMD_TYPE_SILICON_IMAGE, identify_, 3112, nullptr, L"")),
                  platform::TRUE);
        const oculon::ATA_SMART_INFO& added = smart_.vars.back();
        EXPECT_EQ(added.IsSmartCorrect, 1);
        EXPECT_EQ(added.IsSmartRead, 1);
        // IsSmartCorrect and IsSmartRead are 1 in both cases; only IsThresholdCorrect follows the
        // thresholds.
        EXPECT_EQ(added.IsThresholdCorrect, c.isThresholdCorrect);
    }
}

// Without the failure prediction the WMI data takes its place; a record without a PNP device
// id has none, and this machine publishes no failure-prediction data.
TEST_F(SiliconImageTransportTest, AttributesFallBackToWmiWhenThePredictionFails) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int physicalDriveId = 2;
    };
    // Physical drive 3 does not exist here; the other cases break the request or turn SMART off.
    const Case cases[] = {
        {"the physical drive cannot be opened", [] {}, 3},
        {"the request fails", [&] { FailRequests(kPredictFailure); }},
        {"the drive has SMART off", [&] { drive_->SetSmartEnabled(false); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        drive_->SetSmartEnabled(true);
        c.arrange();
        // Each failure is tried both without and with a PNP device id, so the fallback is reached
        // both ways; neither may touch the 0x5A fill.
        for (const wchar_t* pnpDeviceId : {L"", L"IDE\\DISKST9160821AS\\5&1&0&0.0.0"}) {
            record_.PnpDeviceId = pnpDeviceId;
            EXPECT_EQ(Closed(smart_.GetSmartAttributeSi(c.physicalDriveId, record_)), platform::FALSE) << c.what;
            EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
        }
    }
}

}  // namespace
