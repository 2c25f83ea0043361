/*
 * Maps each command type to a road, a table row holding the transport operations that read a
 * drive's S.M.A.R.T. attributes and thresholds and enable S.M.A.R.T., and the procedure that runs
 * them. FindSmartReadRoad picks the row whose command-type range holds the type, and ReadSmartData
 * dispatches on that row's procedure. The standard procedure reads the attributes into asi, reads
 * them again into asiCheck to compare, then reads the thresholds; when the readings disagree it
 * enables S.M.A.R.T. and runs a second pass. Diagnostic lines for the physical-drive and bridge
 * roads come from a table keyed by road, step and pass.
 */
#include "engine/transports/smart_read_roads.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/ata_smart.h"
#include "engine/diagnostic_log.h"
#include "engine/wire/megaraid_layouts.h"

namespace oculon {

using platform::BOOL;
using platform::FALSE;

// One row of kRoads: an inclusive range of command types and the operations its procedure calls
// for a drive of those types.
struct SmartReadRoad {
    enum class Procedure {
        Standard,      // read, confirm, thresholds; enable and once more when unconfirmed
        SiliconImage,  // read and confirm from the controller's data, thresholds from the drive
        Wmi,           // the failure-prediction blocks, once
    };
    // Which log lines the standard procedure writes.
    enum class Log { None, PhysicalDrive, Bridge };

    using RecordRead = BOOL (*)(CAtaSmart&, const SmartReadAddress&, ATA_SMART_INFO&);
    using Enable = BOOL (*)(CAtaSmart&, const SmartReadAddress&);

    // Both bounds are inclusive, so one row can serve several types: the bridge row covers
    // CMD_TYPE_SAT through CMD_TYPE_ASM1352R with the same operations.
    int firstCommandType;
    int lastCommandType;
    Procedure procedure;
    Log log;
    RecordRead attributes;
    // A Standard road must supply all three operations, because ReadPass calls thresholds and
    // ReadStandard calls enable without a null check.
    RecordRead thresholds;  // null where the procedure reads them itself
    Enable enable;          // null where the road cannot enable S.M.A.R.T.
    // The physical-drive driver may answer a read with the other block: such data is not used.
    bool refusesIdenticalBlocks;
};

namespace {

using Procedure = SmartReadRoad::Procedure;
using ReadLog = SmartReadRoad::Log;

// The cast keeps only the low byte of the target id: target 258 becomes device 2.
BYTE MegaRaidDevice(const SmartReadAddress& at) { return static_cast<BYTE>(at.scsiTargetId); }

// FindSmartReadRoad scans these rows in order and returns the first whose range holds the type, so
// an overlapping range further down would never be reached. Only the physical-drive row refuses
// identical data and threshold blocks.
constexpr SmartReadRoad kRoads[] = {
    {CMD_TYPE_PHYSICAL_DRIVE, CMD_TYPE_PHYSICAL_DRIVE, Procedure::Standard, ReadLog::PhysicalDrive,
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartAttributePd(at.physicalDriveId, at.target, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartThresholdPd(at.physicalDriveId, at.target, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at) { return s.ControlSmartStatusPd(at.physicalDriveId, at.target); },
     true},
    {CMD_TYPE_SCSI_MINIPORT, CMD_TYPE_SCSI_MINIPORT, Procedure::Standard, ReadLog::None,
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartAttributeScsi(at.scsiPort, static_cast<BYTE>(at.scsiTargetId), r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartThresholdScsi(at.scsiPort, static_cast<BYTE>(at.scsiTargetId), r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at) {
         return s.ControlSmartStatusScsi(at.scsiPort, static_cast<BYTE>(at.scsiTargetId));
     },
     false},
    {CMD_TYPE_SILICON_IMAGE, CMD_TYPE_SILICON_IMAGE, Procedure::SiliconImage, ReadLog::None,
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartAttributeSi(at.physicalDriveId, r);
     },
     nullptr, nullptr, false},
    {CMD_TYPE_SAT, CMD_TYPE_ASM1352R, Procedure::Standard, ReadLog::Bridge,
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartAttributeSat(at.physicalDriveId, at.target, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartThresholdSat(at.physicalDriveId, at.target, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at) {
         // Only the enable receives the command type, since this one bridge row serves every type
         // in its range and the family is told apart there.
         return s.ControlSmartStatusSat(at.physicalDriveId, at.target, at.commandType);
     },
     false},
    {CMD_TYPE_CSMI, CMD_TYPE_CSMI, Procedure::Standard, ReadLog::None,
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartAttributeCsmi(at.scsiPort, at.csmiPhyEntity, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartThresholdCsmi(at.scsiPort, at.csmiPhyEntity, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at) { return s.ControlSmartStatusCsmi(at.scsiPort, at.csmiPhyEntity); },
     false},
    {CMD_TYPE_WMI, CMD_TYPE_WMI, Procedure::Wmi, ReadLog::None,
     [](CAtaSmart& s, const SmartReadAddress&, ATA_SMART_INFO& r) { return s.GetSmartDataWmi(FALSE, r); },
     [](CAtaSmart& s, const SmartReadAddress&, ATA_SMART_INFO& r) { return s.GetSmartThresholdWmi(r); }, nullptr,
     false},
    {CMD_TYPE_MEGARAID, CMD_TYPE_MEGARAID, Procedure::Standard, ReadLog::None,
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         return s.GetSmartAttributeMegaRaid(at.scsiPort, at.scsiTargetId, r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at, ATA_SMART_INFO& r) {
         // Reads the thresholds through the raw MegaRAID pass-through into SmartReadThreshold and
         // parses them like any other road's; a failed send returns before parsing.
         if (!s.SendPassThroughMegaRaid(at.scsiPort, MegaRaidDevice(at), r.SmartReadThreshold,
                                        MegaRaidAtaCommandBlock(AtaOperation::SmartReadThresholds).data())) {
             return FALSE;
         }
         return CAtaSmart::FillSmartThreshold(r);
     },
     [](CAtaSmart& s, const SmartReadAddress& at) {
         // Enabling moves no data, so no buffer is passed.
         return s.SendPassThroughMegaRaid(at.scsiPort, MegaRaidDevice(at), nullptr,
                                          MegaRaidAtaCommandBlock(AtaOperation::SmartEnableOperations).data());
     },
     false},
};

// The steps of the standard procedure that the physical-drive and bridge roads log.
enum class ReadStep { Start, AttributesRead, Confirmed, Enabled };

// One log line: the operation, the drive number in brackets where the line has it, the step,
// and for the bridges' first line the short code of the command type.
struct StepLine {
    // The log, step and pass fields form the lookup key that LogReadStep matches.
    ReadLog log;
    ReadStep step;
    int pass;
    const wchar_t* operation;
    bool numbered;
    const wchar_t* suffix;
    bool withCode;
};

// A combination of road, step and pass that is missing here writes nothing: the physical-drive
// road never logs AttributesRead and the bridge road never logs Confirmed.
constexpr StepLine kStepLines[] = {
    {ReadLog::PhysicalDrive, ReadStep::Start, 1, L"GetSmartAttributePd", true, L" - 1", false},
    {ReadLog::PhysicalDrive, ReadStep::Confirmed, 1, L"GetSmartAttributePd", true, L" - 1A", false},
    {ReadLog::PhysicalDrive, ReadStep::Enabled, 2, L"GetSmartAttributePd", true, L" - 2", false},
    {ReadLog::PhysicalDrive, ReadStep::Confirmed, 2, L"GetSmartAttributePd", true, L" - 2A", false},
    {ReadLog::Bridge, ReadStep::Start, 1, L"GetSmartAttributeSat", true, L" - 1", true},
    {ReadLog::Bridge, ReadStep::AttributesRead, 1, L"GetSmartAttributeSat", false, L" - 1A", false},
    {ReadLog::Bridge, ReadStep::Enabled, 2, L"GetSmartAttributeSat", false, L" - 2", false},
    {ReadLog::Bridge, ReadStep::AttributesRead, 2, L"GetSmartAttributeSat", false, L" - 2A", false},
};

// Writes the first matching line only; ReadLog::None matches no row, so the other standard roads
// log nothing here.
void LogReadStep(ReadLog log, ReadStep step, int pass, const SmartReadAddress& at) {
    for (const StepLine& line : kStepLines) {
        if (line.log != log || line.step != step || line.pass != pass) continue;
        std::wstring text = line.operation;
        // Only numbered lines carry the drive number, so drive 3's first line reads
        // GetSmartAttributePd(3) - 1.
        if (line.numbered) text += L"(" + std::to_wstring(at.physicalDriveId) + L")";
        text += line.suffix;
        // Only the bridge roads, command types 4 to 11, log the code: always in the table.
        if (line.withCode) {
            text += std::wstring(L" [") + kCommandTypeCodes[static_cast<std::size_t>(at.commandType)] + L"]";
        }
        WriteDiagnosticLine(std::move(text));
        // Stops at the first match, so a duplicate row further down would never be written.
        return;
    }
}

// One pass: the attributes, their confirming read, the thresholds. A flag once set stays set.
void ReadPass(CAtaSmart& smart, const SmartReadRoad& road, const SmartReadAddress& at, ATA_SMART_INFO& asi,
              ATA_SMART_INFO& asiCheck, int pass) {
    // A failed first read ends the pass with no flag set; a failure here in pass 1 still lets
    // ReadStandard try the enable and a second pass.
    if (!road.attributes(smart, at, asi)) return;
    // The vendor is classified from the first successful read, and ReadStandard later tests
    // asi.DiskVendorId.
    CAtaSmart::ClassifySsdVendor(asi);
    LogReadStep(road.log, ReadStep::AttributesRead, pass, at);
    // The confirming read's return value is ignored; only the comparison of the two blocks decides
    // IsSmartCorrect.
    road.attributes(smart, at, asiCheck);
    if (CAtaSmart::CheckSmartAttributeCorrect(asi, asiCheck)) {
        asi.IsSmartCorrect = 1;
        LogReadStep(road.log, ReadStep::Confirmed, pass, at);
    }
    // The thresholds are read even when the attributes were not confirmed, and IsSmartRead is set
    // whenever the first read succeeded, whatever the confirmation or the thresholds gave.
    if (road.thresholds(smart, at, asi)) asi.IsThresholdCorrect = 1;
    asi.IsSmartRead = 1;
}

void ReadStandard(CAtaSmart& smart, const SmartReadRoad& road, const SmartReadAddress& at, ATA_SMART_INFO& asi,
                  ATA_SMART_INFO& asiCheck) {
    // Pass 1 always runs. Pass 2 runs only when IsSmartCorrect is still clear and the enable
    // succeeds, so an unconfirmed or failed first read leads to an enable and a retry.
    LogReadStep(road.log, ReadStep::Start, 1, at);
    ReadPass(smart, road, at, asi, asiCheck, 1);
    if (!asi.IsSmartCorrect && road.enable(smart, at)) {
        LogReadStep(road.log, ReadStep::Enabled, 2, at);
        ReadPass(smart, road, at, asi, asiCheck, 2);
    }
    // Runs after both passes and only on roads that refuse identical blocks, skipping drives
    // classified as Indilinx. Equal data and threshold blocks clear all three flags, including
    // flags set in pass 1.
    if (road.refusesIdenticalBlocks && asi.DiskVendorId != DISK_VENDOR_INDILINX &&
        std::memcmp(asi.SmartReadData, asi.SmartReadThreshold, kSmartBlockSize) == 0) {
        WriteDiagnosticLine(L"asi.SmartReadData == asi.SmartReadThreshold");
        asi.IsSmartCorrect = 0;
        asi.IsThresholdCorrect = 0;
        asi.IsSmartRead = 0;
    }
}

// The controller's data is read twice; the drive's own data confirms it once more before its
// thresholds are read.
void ReadSiliconImage(CAtaSmart& smart, const SmartReadRoad& road, const SmartReadAddress& at, ATA_SMART_INFO& asi,
                      ATA_SMART_INFO& asiCheck) {
    // This road logs fixed strings directly instead of using the step table.
    WriteDiagnosticLine(L"GetSmartAttributeSi(physicalDriveId, &asi)");
    if (!road.attributes(smart, at, asi)) return;
    CAtaSmart::ClassifySsdVendor(asi);
    WriteDiagnosticLine(L"GetSmartAttributeSi(physicalDriveId, &asiCheck)");
    // The second controller read is compared with the first; its own return value is not checked.
    road.attributes(smart, at, asiCheck);
    WriteDiagnosticLine(L"CheckSmartAttributeCorrect(&asi, &asiCheck) - 1");
    if (CAtaSmart::CheckSmartAttributeCorrect(asi, asiCheck)) {
        asi.IsSmartCorrect = 1;
        // The second confirmation reads the same drive through the physical-drive road with
        // device/head 0xA0, overwriting asiCheck, and the thresholds are then read over that same
        // route.
        smart.GetSmartAttributePd(at.physicalDriveId, 0xA0, asiCheck);
        WriteDiagnosticLine(L"CheckSmartAttributeCorrect(&asi, &asiCheck) - 2");
        if (CAtaSmart::CheckSmartAttributeCorrect(asi, asiCheck)) {
            WriteDiagnosticLine(L"GetSmartThresholdPd");
            // Thresholds that were not read are not taken as read.
            asi.IsThresholdCorrect = smart.GetSmartThresholdPd(at.physicalDriveId, 0xA0, asi) ? 1 : 0;
        }
    }
    // Set once the first controller read succeeded, even when neither confirmation held.
    asi.IsSmartRead = 1;
}

void ReadWmi(CAtaSmart& smart, const SmartReadRoad& road, const SmartReadAddress& at, ATA_SMART_INFO& asi) {
    // WMI is read once, with no confirming read. The thresholds are tried even when the data read
    // failed, and both IsSmartRead and vendor classification depend on the data read alone.
    asi.IsSmartCorrect = road.attributes(smart, at, asi) ? 1 : 0;
    asi.IsThresholdCorrect = road.thresholds(smart, at, asi) ? 1 : 0;
    if (asi.IsSmartCorrect) {
        CAtaSmart::ClassifySsdVendor(asi);
        asi.IsSmartRead = 1;
    }
}

}  // namespace

// A linear scan in table order that returns the first row whose inclusive range holds the type, or
// null, which callers must check before calling ReadSmartData.
const SmartReadRoad* FindSmartReadRoad(int commandType) {
    for (const SmartReadRoad& road : kRoads) {
        if (commandType >= road.firstCommandType && commandType <= road.lastCommandType) return &road;
    }
    return nullptr;
}

void ReadSmartData(CAtaSmart& smart, const SmartReadRoad& road, const SmartReadAddress& address,
                   ATA_SMART_INFO& asi, ATA_SMART_INFO& asiCheck) {
    // The switch has a case for each Procedure value; a value added without a case would make
    // ReadSmartData return with no flags touched.
    switch (road.procedure) {
        case Procedure::Standard: ReadStandard(smart, road, address, asi, asiCheck); return;
        case Procedure::SiliconImage: ReadSiliconImage(smart, road, address, asi, asiCheck); return;
        case Procedure::Wmi: ReadWmi(smart, road, address, asi); return;
    }
}

}  // namespace oculon
