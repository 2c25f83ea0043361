// Adding an NVMe drive: its record from the Identify Controller data, the health log read over
// the transport that answered, and the PCIe link of its controller.
#include "engine/records/nvme_record.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/ata_smart.h"
#include "engine/wire/little_endian.h"
#include "engine/wire/nvme_layouts.h"
#include "platform/text.h"
#include "engine/interpretation/smart_attributes.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::FALSE;
using platform::TRUE;

using layout::NvmeHealthLog;
using layout::NvmeIdentifyController;

// Which log bytes each pseudo attribute carries, by id 1 to 15.
struct PseudoAttribute {
    // logOffset is the counter's position in the health log. rawBytes is how many of its low bytes
    // are copied into RawValue, so a long counter shows only its low 48 bits.
    std::size_t logOffset;
    std::size_t rawBytes;
};

// Index i gives attribute id i + 1; for example, id 2 carries the 2-byte composite temperature in
// kelvins.
constexpr PseudoAttribute kPseudoAttributes[15] = {
    {NvmeHealthLog::criticalWarning, 1},    {NvmeHealthLog::compositeTemperature, 2},
    {NvmeHealthLog::availableSpare, 1},     {NvmeHealthLog::availableSpareThreshold, 1},
    {NvmeHealthLog::percentageUsed, 1},     {NvmeHealthLog::dataUnitsRead, 6},
    {NvmeHealthLog::dataUnitsWritten, 6},   {NvmeHealthLog::hostReadCommands, 6},
    {NvmeHealthLog::hostWriteCommands, 6},  {NvmeHealthLog::controllerBusyTime, 6},
    {NvmeHealthLog::powerCycles, 6},        {NvmeHealthLog::powerOnHours, 6},
    {NvmeHealthLog::unsafeShutdowns, 6},    {NvmeHealthLog::mediaErrors, 6},
    {NvmeHealthLog::errorLogEntries, 6},
};

// Data units count thousands of 512-byte blocks; the record counts gigabytes (2^30 bytes).
int DataUnitsToGigabytes(std::span<const std::uint8_t> log, std::size_t counter) {
    // Only the low 64 bits of the counter are read. Example: 1,000,000 units gives 512,000,000,000
    // bytes, which shifts down to 476. 2000 units gives 1,024,000,000 bytes, which truncates to 0.
    const std::uint64_t bytes = ReadLe64(log, counter) * 512000u;  // wraps, as the counter is read
    return static_cast<int>(static_cast<std::uint32_t>(bytes >> 30));
}

// These three command types reach the drive through a USB bridge, so the record reports a USB
// interface.
bool IsUsbBridge(int commandType) {
    return commandType == CMD_TYPE_NVME_JMICRON || commandType == CMD_TYPE_NVME_ASMEDIA ||
           commandType == CMD_TYPE_NVME_REALTEK;
}

void ApplyNewNvmeRecordValues(ATA_SMART_INFO& record, int commandType) {
    // The shared defaults come first so that the NVMe settings below override them.
    ApplyNewRecordValues(record);
    record.IsSmartRead = 1;
    record.IsSmartCorrect = 1;
    record.IsThresholdCorrect = 1;
    record.IsSmartSupported = 1;
    record.IsSsd = 1;
    record.IsNVMeRecord = 1;
    record.NominalMediaRotationRate = 1;
    record.HostReadsWritesUnit = HOST_RW_UNIT_512B;
    record.InterfaceType = IsUsbBridge(commandType) ? INTERFACE_TYPE_USB : INTERFACE_TYPE_NVME;
    record.CommandType = commandType;
    // The range check keeps the table index valid; any other value leaves CommandTypeString as the
    // defaults set it.
    if (commandType >= 0 && commandType < CMD_TYPE_COUNT) record.CommandTypeString = kCommandTypeCodes[commandType];
}

}  // namespace

std::wstring ReadNvmeIdentifyText(std::span<const std::uint8_t> field) {
    // The text ends at the first zero byte, or at the end of the field.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    std::wstring text = platform::AnsiToWide(
        std::string_view(reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(end - field.begin())));
    // The text is cut to at most the field's length in characters.
    if (text.size() > field.size()) text.resize(field.size());
    // Only trailing whitespace is removed; leading blanks stay. An all-blank field gives an empty
    // text.
    const std::size_t last = text.find_last_not_of(L" \t\n\v\f\r");
    text.resize(last == std::wstring::npos ? 0 : last + 1);
    return text;
}

void ApplyNvmeIdentify(ATA_SMART_INFO& record, std::span<const std::uint8_t, 4096> identify) {
    std::copy(identify.begin(), identify.end(), record.IdentifyDevice);
    record.SerialNumber = ReadNvmeIdentifyText(
        identify.subspan(NvmeIdentifyController::serialNumber, NvmeIdentifyController::serialNumberSize));
    record.Model = ReadNvmeIdentifyText(
        identify.subspan(NvmeIdentifyController::modelNumber, NvmeIdentifyController::modelNumberSize));
    record.FirmwareRev = ReadNvmeIdentifyText(
        identify.subspan(NvmeIdentifyController::firmwareRevision, NvmeIdentifyController::firmwareRevisionSize));
    record.ModelSerial = CAtaSmart::BuildModelSerialKey(record.Model, record.SerialNumber);
    // ONCS bit 2 (Dataset Management) is taken as TRIM support, and VWC bit 0 as a volatile write
    // cache being present.
    record.IsTrimSupported = (identify[NvmeIdentifyController::optionalNvmCommandSupport] & 0x04) != 0;
    record.IsVolatileWriteCache = (identify[NvmeIdentifyController::volatileWriteCache] & 0x01) != 0;
}

std::wstring NvmeVersionText(std::span<const std::uint8_t, 4096> identify) {
    // A major version of 0 is shown as 1.0/1.1. Otherwise, for example, major 1 with minor 4 gives
    // "NVM Express 1.4".
    const unsigned major = ReadLe16(identify, NvmeIdentifyController::versionMajor);
    if (major == 0) return L"NVM Express 1.0/1.1";
    return L"NVM Express " + std::to_wstring(major) + L"." +
           std::to_wstring(unsigned{identify[NvmeIdentifyController::versionMinor]});
}

void ApplyNvmeHealthLog(ATA_SMART_INFO& record) {
    const std::span<const std::uint8_t> log(record.SmartReadData);
    record.IsSmartSupported = 1;
    // Example: 310 K gives 37. A reading of 0 K or one above 100 °C gives -1000, the same value
    // ForgetUnconfirmedValues uses when there is no temperature.
    const int kelvins = ReadLe16(log, NvmeHealthLog::compositeTemperature);
    const int celsius = kelvins - 273;
    record.Temperature = kelvins == 0 || celsius > 100 ? -1000 : celsius;
    // Percentage used can exceed 100, so life never drops below 0; a reading of 3 gives 97.
    record.Life = std::max(0, 100 - int{log[NvmeHealthLog::percentageUsed]});
    record.HostReads = DataUnitsToGigabytes(log, NvmeHealthLog::dataUnitsRead);
    record.HostWrites = DataUnitsToGigabytes(log, NvmeHealthLog::dataUnitsWritten);
    // Only the low 32 bits of these counters are read.
    record.PowerCycleCount = static_cast<int>(ReadLe32(log, NvmeHealthLog::powerCycles));
    record.MeasuredPowerOnHours = static_cast<int>(ReadLe32(log, NvmeHealthLog::powerOnHours));
    record.DetectedPowerOnHours = record.MeasuredPowerOnHours;
    // This converts the log that the transport read into SmartReadData. It writes exactly 15
    // entries, which matches AttributeCount.
    CAtaSmart::ConvertNvmeHealthLog(record.SmartReadData, record.Attribute);
    record.AttributeCount = 15;
}

// entries must hold at least 15 slots. Each entry starts zeroed, so every byte beyond rawBytes and
// every other field stays 0.
void CAtaSmart::ConvertNvmeHealthLog(const BYTE* healthLog, SMART_ATTRIBUTE* entries) {
    for (std::size_t i = 0; i < std::size(kPseudoAttributes); ++i) {
        SMART_ATTRIBUTE entry{};
        entry.Id = static_cast<BYTE>(i + 1);
        std::memcpy(entry.RawValue, healthLog + kPseudoAttributes[i].logOffset, kPseudoAttributes[i].rawBytes);
        entries[i] = entry;
    }
}

BOOL CAtaSmart::AddDiskNVMe(int physicalDriveId, int scsiPort, int scsiTargetId, int scsiBus, BYTE target,
                            int commandType, const BYTE* identify, const int* diskSize, std::wstring pnpDeviceId) {
    // identify must point to kNvmeIdentifySize readable bytes.
    if (vars.size() >= kMaxDriveRecords || identify == nullptr) return FALSE;

    // The record is large; it is built where vars will keep it only once it is complete.
    auto record = std::make_unique<ATA_SMART_INFO>();
    ApplyNewNvmeRecordValues(*record, commandType);
    record->PhysicalDriveId = physicalDriveId;
    record->ScsiPort = scsiPort;
    record->ScsiTargetId = scsiTargetId;
    record->ScsiBus = scsiBus;
    record->Target = target;
    record->PnpDeviceId = std::move(pnpDeviceId);
    const std::span<const std::uint8_t, kNvmeIdentifySize> identifyData(identify, kNvmeIdentifySize);
    ApplyNvmeIdentify(*record, identifyData);
    if (diskSize != nullptr) record->TotalDiskSize = *diskSize;

    // Any earlier record with the same model and serial number refuses the new one outright,
    // whatever its number or transport. Unlike the ATA path, nothing is ever replaced.
    for (const ATA_SMART_INFO& other : vars) {
        if (other.Model == record->Model && other.SerialNumber == record->SerialNumber) return FALSE;
    }

    // Only the NVMe command types have a reader here, and the storage-query type also needs
    // IsNVMeStorageQuery. Every other case leaves logRead FALSE.
    BOOL logRead = FALSE;
    switch (commandType) {
        case CMD_TYPE_NVME_STORAGE_QUERY:
            if (IsNVMeStorageQuery) logRead = GetSmartAttributeNVMeStorageQuery(physicalDriveId, *record);
            break;
        case CMD_TYPE_NVME_INTEL: logRead = GetSmartAttributeNVMeIntel(physicalDriveId, *record); break;
        case CMD_TYPE_NVME_INTEL_RST:
            logRead = GetSmartAttributeNVMeIntelRst(physicalDriveId, scsiPort, scsiTargetId, *record);
            break;
        case CMD_TYPE_NVME_SAMSUNG:
            // The second reader is tried only when the first one returns FALSE.
            logRead = GetSmartAttributeNVMeSamsung(physicalDriveId, *record) ||
                      GetSmartAttributeNVMeSamsung2(physicalDriveId, *record);
            break;
        case CMD_TYPE_NVME_JMICRON: logRead = GetSmartAttributeNVMeJMicron(physicalDriveId, *record); break;
        case CMD_TYPE_NVME_ASMEDIA: logRead = GetSmartAttributeNVMeASMedia(physicalDriveId, *record); break;
        case CMD_TYPE_NVME_REALTEK: logRead = GetSmartAttributeNVMeRealtek(physicalDriveId, *record); break;
        default: break;
    }

    // Link, vendor, interface and version are set only after a health log was read. Without one,
    // the record keeps only its identity, defaults and size.
    if (logRead) {
        ApplyNvmeHealthLog(*record);
        const PcieLinkInfo link = GetPcieLinkInfo(GetStorageControllerId(physicalDriveId));
        record->MaxTransferMode = FormatPcieLink(link.MaxLinkSpeed, link.MaxLinkWidth);
        record->CurrentTransferMode = FormatPcieLink(link.CurrentLinkSpeed, link.CurrentLinkWidth);
        record->SmartKeyName = kDiskVendorKeyNames[DISK_VENDOR_NVME];
        record->DiskVendorId = DISK_VENDOR_NVME;
        record->DiskVendorCode = kDiskVendorCodes[DISK_VENDOR_NVME];
        record->Interface = L"NVM Express";
        record->MajorVersion = NvmeVersionText(identifyData);
    }
    // The record is added even when no log was read.
    vars.push_back(*record);
    return TRUE;
}

}  // namespace oculon
