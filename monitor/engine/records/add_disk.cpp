// Adding an ATA drive: from the identify data that one transport returned to a complete
// record at the end of the drive list.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/diagnostic_log.h"
#include "engine/records/drive_model_rules.h"
#include "engine/records/identify_record.h"
#include "engine/transports/smart_read_roads.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::FALSE;
using platform::TRUE;

constexpr BYTE kSecondDevice = 0xB0;
constexpr std::size_t kCsmiPhyEntitySize = sizeof(ATA_SMART_INFO::CsmiPhyEntity);

bool CarriesTargetDigit(int commandType) {
    return commandType == CMD_TYPE_PHYSICAL_DRIVE || (commandType >= CMD_TYPE_SAT && commandType <= CMD_TYPE_ASM1352R);
}

// The short code of the command type, with the target's digit where the type has one; empty
// for a value that names no command type.
std::wstring CommandTypeString(int commandType, BYTE target) {
    if (commandType < 0 || commandType >= CMD_TYPE_COUNT) return {};
    std::wstring code = kCommandTypeCodes[static_cast<std::size_t>(commandType)];
    if (CarriesTargetDigit(commandType)) code += target == kSecondDevice ? L'2' : L'1';
    return code;
}

// What the records found before say about a new drive with the same model and serial number.
struct Duplicate {
    bool refused = false;                // the new record is not added
    std::optional<std::size_t> replaces;  // the earlier record it replaces once confirmed
};

// Two identical enclosures that report no serial number are two drives; only a drive seen
// behind a RAID controller (number -1) or under the same number can be the same one.
bool CanBeSameDrive(const ATA_SMART_INFO& earlier, const ATA_SMART_INFO& asi) {
    if (earlier.Model != asi.Model || earlier.SerialNumber != asi.SerialNumber) return false;
    if (!asi.SerialNumber.empty()) return true;
    return earlier.PhysicalDriveId < 0 || earlier.PhysicalDriveId == asi.PhysicalDriveId;
}

Duplicate ApplyDuplicateRule(std::vector<ATA_SMART_INFO>& vars, const ATA_SMART_INFO& asi, int csmiMode) {
    Duplicate duplicate;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        ATA_SMART_INFO& earlier = vars[i];
        if (!CanBeSameDrive(earlier, asi)) continue;
        if (earlier.PhysicalDriveId == -1) {
            // A RAID member that is also reachable as this physical drive.
            earlier.PhysicalDriveId = asi.PhysicalDriveId;
            if (csmiMode != CSMI_MODE_ALL) return {.refused = true, .replaces = std::nullopt};
            WriteDiagnosticLine(L"vars[i].CommandType = CMD_TYPE_CSMI_PHYSICAL_DRIVE");
            earlier.CommandType = CMD_TYPE_CSMI_PHYSICAL_DRIVE;
            earlier.CommandTypeString = kCommandTypeCodes[CMD_TYPE_CSMI_PHYSICAL_DRIVE];
            duplicate.replaces = i;
            break;
        }
        // A record of the WMI enumeration is kept in favour of the new one.
        if (!earlier.WmiModel.empty()) return {.refused = true, .replaces = std::nullopt};
        duplicate.replaces = i;
    }
    return duplicate;
}

// Values that only confirmed attributes may give.
void ForgetUnconfirmedValues(ATA_SMART_INFO& asi) {
    asi.MeasuredPowerOnHours = -1;
    asi.DetectedPowerOnHours = -1;
    asi.PowerOnRawValue = -1;
    asi.PowerOnStartRawValue = -1;
    asi.PowerCycleCount = 0;
    asi.Temperature = -1000;
}

}  // namespace

BOOL CAtaSmart::AddDisk(int physicalDriveId, int scsiPort, int scsiTargetId, int scsiBus, BYTE target,
                        int commandType, const BYTE* identify, int siliconImageType, const BYTE* csmiPhyEntity,
                        std::wstring pnpDeviceId) {
    if (vars.size() >= kMaxDriveRecords || identify == nullptr) return FALSE;

    // The records are large; they live on the heap for the call.
    const auto asi = std::make_unique<ATA_SMART_INFO>();
    const auto asiCheck = std::make_unique<ATA_SMART_INFO>();

    // The texts and the geometry are read from a copy: the caller's bytes stay as they are.
    IdentifyBytes work;
    std::copy_n(identify, work.size(), work.begin());
    std::copy(work.begin(), work.end(), asi->IdentifyDevice);
    asi->PhysicalDriveId = physicalDriveId;
    asi->ScsiPort = scsiPort;
    asi->ScsiTargetId = scsiTargetId;
    asi->ScsiBus = scsiBus;
    asi->SiliconImageType = siliconImageType;
    asi->CommandType = commandType;
    asi->Target = target;
    asi->PnpDeviceId = std::move(pnpDeviceId);
    if (csmiPhyEntity != nullptr) std::copy_n(csmiPhyEntity, kCsmiPhyEntitySize, asi->CsmiPhyEntity);
    // The bridge reads take the command block's family from the record they fill.
    asiCheck->CommandType = commandType;
    asi->CommandTypeString = CommandTypeString(commandType, target);
    ApplyNewRecordValues(*asi);

    asi->IsChecksumError = IdentifyByteSum(work) != 0 ? 1 : 0;
    if (!ScreenIdentifyTexts(work)) {
        asi->IsIdentifyIncorrect = 1;
        return FALSE;
    }
    ReadIdentifyTexts(work, *asi);
    if (asi->Model.empty() || asi->FirmwareRev.empty()) {
        WriteDiagnosticLine(L"asi.Model.IsEmpty() || asi.FirmwareRev.IsEmpty()");
        asi->IsIdentifyIncorrect = 1;
        return FALSE;
    }

    const Duplicate duplicate = ApplyDuplicateRule(vars, *asi, CsmiMode);
    if (duplicate.refused) return FALSE;

    asi->TemperatureMultiplier = TemperatureMultiplierOf(*asi);
    asi->ModelSerial = BuildModelSerialKey(asi->Model, asi->SerialNumber);
    ReadVersionsAndModes(*asi);
    ReadFeatureFlags(*asi);
    if (IsMaxtorMinuteCounter(*asi)) asi->IsMaxtorMinute = 1;
    ReadGeometry(work, *asi);
    ReadSectorCounts(*asi);
    if (asi->Cylinders == 0 || asi->Heads == 0 || asi->Sectors == 0) return FALSE;
    ComputeCapacities(*asi);

    if (asi->IsSmartSupported || asi->IsSmartReadForced || FlagExtendedSearch) {
        const SmartReadRoad* road = FindSmartReadRoad(commandType);
        if (road == nullptr) return FALSE;
        const SmartReadAddress address{physicalDriveId, scsiPort, scsiTargetId, target, commandType,
                                       asi->CsmiPhyEntity};
        ReadSmartData(*this, *road, address, *asi, *asiCheck);
    }

    if (HasUnreliableSmartFirmware(*asi)) asi->IsSmartUnreliable = 1;
    asi->PowerOnStartRawValue = asi->PowerOnRawValue;
    if (!asi->IsSmartCorrect) ForgetUnconfirmedValues(*asi);
    RemoveIntelPowerOnOffset(*asi);

    // Clamped geometry is kept only by the extended search, and only below the bridge types.
    const bool keepsIncorrectIdentify =
        FlagExtendedSearch && commandType >= CMD_TYPE_UNKNOWN && commandType < CMD_TYPE_SAT;
    if (asi->IsIdentifyIncorrect && !keepsIncorrectIdentify) return FALSE;

    if (duplicate.replaces) {
        if (!asi->IsSmartCorrect) return FALSE;
        vars.erase(vars.begin() + static_cast<std::ptrdiff_t>(*duplicate.replaces));
    }
    vars.push_back(*asi);
    return TRUE;
}

BOOL CAtaSmart::CheckSmartAttributeCorrect(const ATA_SMART_INFO& asi1, const ATA_SMART_INFO& asi2) {
    if (asi1.AttributeCount != asi2.AttributeCount) {
        WriteDiagnosticLine(L"asi1->AttributeCount != asi2->AttributeCount");
        return FALSE;
    }
    for (int i = 0; i < asi1.AttributeCount && i < kMaxAttributes; ++i) {
        if (asi1.Attribute[i].Id != asi2.Attribute[i].Id) {
            WriteDiagnosticLine(L"asi1->Attribute[i].Id != asi2->Attribute[i].Id");
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace oculon
