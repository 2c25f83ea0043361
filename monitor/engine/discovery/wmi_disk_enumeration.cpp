/*
 * Runs the WMI disk pass of discovery. Each Win32_DiskDrive object is read into a WmiDiskDrive,
 * then a Candidate is built from it. The Candidate is settled in a fixed order: media type,
 * controller lists, interface rules, then filters. A later step can override the target flag an
 * earlier one set. A target is handed to CAtaSmart::GetDiskInfo, and the records that probe leaves
 * in vars are corrected with WMI's size, model and external-bus facts. All shared state sits in
 * the CAtaSmart passed through every step: its controller lists are read, and BlackPhysicalDrives
 * and vars are written. WakeUpFixedDrives and ScanRaidControllers are separate passes over drive
 * numbers and SCSI ports.
 */
#include "engine/discovery/wmi_disk_enumeration.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "engine/diagnostic_log.h"
#include "engine/transports/physical_drive_transport.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"
#include "platform/text.h"
#include "engine/discovery/wmi_disk_rules.h"
#include "engine/wmi/wmi_reading.h"

namespace oculon {
namespace {

using platform::WmiObject;

// WakeUpFixedDrives tries drive numbers 0 through 55, which is 56 opens.
constexpr int kLastPhysicalDrive = 55;
// Both RAID scans ask ports 0 through 15.
constexpr int kLastRaidPort = 15;
constexpr int kAmdRaidDriverWithoutCsmi = 92;

// Gives upper-case hex, zero-padded to four digits: 0x58F gives "058F". A value above 0xFFFF gets
// more digits, which still fit the 16-character buffer.
std::wstring Hex4(int value) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%04X", static_cast<unsigned>(value));
    return text;
}

// Only A to Z are lowered; other characters stay as they are. The media-type rules must therefore
// compare against lower-case ASCII text.
std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// Only the signed and unsigned 8- to 64-bit variants count. A property that comes back as text, or
// as any other type, reads as absent in ReadInteger.
bool IsIntegerType(platform::VARTYPE type) {
    using namespace platform;
    return type == VT_I1 || type == VT_I2 || type == VT_I4 || type == VT_I8 || type == VT_UI1 || type == VT_UI2 ||
           type == VT_UI4 || type == VT_UI8;
}

// Absent when the property cannot be read or is not text, for example a null value. The caller
// then keeps the field's initial value.
std::optional<std::wstring> ReadText(const WmiObject& object, std::wstring_view name) {
    auto value = ReadWmiProperty(object, name);
    if (!value || !value->IsText()) return std::nullopt;
    return std::move(value->text);
}

// Absent for a non-integer property. The integer is narrowed to int, the type of the SCSI fields
// it fills.
std::optional<int> ReadInteger(const WmiObject& object, std::wstring_view name) {
    const auto value = ReadWmiProperty(object, name);
    if (!value || !IsIntegerType(value->type)) return std::nullopt;
    return static_cast<int>(value->integer);
}

// The properties of one Win32_DiskDrive object; each keeps its initial value when it does not
// count.
struct WmiDiskDrive {
    std::wstring sizeText;
    // Stays -1 unless a DeviceID ending in a drive number from 0 to 255 is read.
    int physicalDriveId = -1;
    std::wstring model;  // a working copy that the fix-ups shorten
    std::wstring firmware;
    // -1 marks a port, target or bus that WMI did not report as an integer; the three fields are
    // read independently.
    int scsiPort = -1;
    int scsiTargetId = -1;
    int scsiBus = -1;
    std::optional<std::wstring> mediaType;  // lower-cased
    std::wstring interfaceTypeWmi;
    std::optional<std::wstring> pnpDeviceId;  // upper-cased
};

// Each property is read on its own, and a missing or mistyped one leaves its field at the default.
// Size, DeviceID, model, media type, interface and PNP id are logged as found; firmware and the
// SCSI numbers are not.
WmiDiskDrive ReadDiskDrive(const WmiObject& object) {
    WmiDiskDrive drive;
    // The size stays text here. WmiDiskSizeMb parses it later, and only for records that a probe
    // produced.
    if (auto size = ReadText(object, L"Size")) {
        drive.sizeText = std::move(*size);
        WriteDiagnosticLine(L"diskSize:" + drive.sizeText);
    }
    if (const auto deviceId = ReadText(object, L"DeviceID")) {
        WriteDiagnosticLine(L"deviceId:" + *deviceId);
        drive.physicalDriveId = DriveNumberOfDeviceId(*deviceId);
    }
    if (auto model = ReadText(object, L"Model")) {
        drive.model = std::move(*model);
        WriteDiagnosticLine(L"model:" + drive.model);
    }
    if (auto firmware = ReadText(object, L"FirmwareRevision")) drive.firmware = std::move(*firmware);
    if (const auto port = ReadInteger(object, L"SCSIPort")) drive.scsiPort = *port;
    if (const auto target = ReadInteger(object, L"SCSITargetId")) drive.scsiTargetId = *target;
    if (const auto bus = ReadInteger(object, L"SCSIBus")) drive.scsiBus = *bus;
    if (const auto mediaType = ReadText(object, L"MediaType")) {
        WriteDiagnosticLine(L"mediaType:" + *mediaType);
        drive.mediaType = AsciiLower(*mediaType);
    }
    if (auto interfaceType = ReadText(object, L"InterfaceType")) {
        drive.interfaceTypeWmi = std::move(*interfaceType);
        WriteDiagnosticLine(L"interfaceTypeWmi:" + drive.interfaceTypeWmi);
    }
    if (const auto pnpDeviceId = ReadText(object, L"PNPDeviceID")) {
        WriteDiagnosticLine(L"pnpDeviceId:" + *pnpDeviceId);
        drive.pnpDeviceId = platform::AsciiUpper(*pnpDeviceId);
    }
    return drive;
}

// How one disk is to be probed.
struct Candidate {
    // target decides whether GetDiskInfo runs. skip ends the handling of the disk before any
    // interface decision is made.
    bool target = false;
    bool skip = false;
    bool isUasp = false;
    bool isNVMe = false;
    // Taken from SiliconImageTypes; it stays 0 when no Silicon Image controller entry matches.
    int siliconImageType = 0;
    int interfaceType = INTERFACE_TYPE_UNKNOWN;
    int usbVendorId = 0;
    int usbProductId = 0;
};

// An entry matches when it holds the disk's PNP device id; an empty id matches nothing.
bool ListEntryMatches(const std::wstring& entry, const std::wstring& pnpDeviceId) {
    return !pnpDeviceId.empty() && entry.find(pnpDeviceId) != std::wstring::npos;
}

// Requires drive.pnpDeviceId to hold a value, which HandleDiskDrive checks first. Each list is
// scanned in full, so several matching entries each log, and the last Silicon Image match decides
// the type. A black IDE or black SCSI match marks the disk skipped; only the IDE list also records
// the drive number.
void CheckControllerLists(CAtaSmart& smart, const WmiDiskDrive& drive, Candidate& candidate) {
    const std::wstring& pnp = *drive.pnpDeviceId;
    for (const std::wstring& entry : smart.UaspControllers) {
        if (!ListEntryMatches(entry, pnp)) continue;
        WriteDiagnosticLine(L"UASPController:" + pnp);
        candidate.isUasp = true;
    }
    for (std::size_t k = 0; k < smart.SiliconImageControllers.size(); ++k) {
        if (!ListEntryMatches(smart.SiliconImageControllers[k], pnp)) continue;
        WriteDiagnosticLine(L"SiliconImageController:" + pnp);
        // SiliconImageTypes is indexed in step with SiliconImageControllers. A matching controller
        // without a type entry leaves the type at 0.
        if (k < smart.SiliconImageTypes.size()) candidate.siliconImageType = static_cast<int>(smart.SiliconImageTypes[k]);
    }
    for (const std::wstring& entry : smart.BlackIdeControllers) {
        if (!ListEntryMatches(entry, pnp)) continue;
        WriteDiagnosticLine(L"BlackIdeController:" + pnp);
        // The number is appended once per matching entry, so two matching entries push it twice.
        smart.BlackPhysicalDrives.push_back(drive.physicalDriveId);
        candidate.skip = true;
    }
    for (const std::wstring& entry : smart.BlackScsiControllers) {
        if (!ListEntryMatches(entry, pnp)) continue;
        WriteDiagnosticLine(L"BlackScsiController:" + pnp);
        candidate.skip = true;
    }
}

// The interface decision can set isNVMe and target but never clear them, so a target set by the
// media type survives. Example: interface "USB" with model "X NVMe" gives INTERFACE_TYPE_USB with
// isNVMe true, and target stays as the media type left it.
void DecideInterfaceAndIds(const CAtaSmart& smart, const WmiDiskDrive& drive, Candidate& candidate) {
    WriteDiagnosticLine(L"DO:GetDiskInfo pd=" + std::to_wstring(drive.physicalDriveId) + L", sp=" +
                        std::to_wstring(drive.scsiPort) + L", st=" + std::to_wstring(drive.scsiTargetId) + L", mt=" +
                        drive.mediaType.value_or(L""));
    const InterfaceDecision decision =
        DecideInterface(drive.interfaceTypeWmi, drive.model, drive.pnpDeviceId.value_or(L""), candidate.isUasp);
    if (decision.logText != nullptr) WriteDiagnosticLine(decision.logText);
    candidate.interfaceType = decision.interfaceType;
    if (decision.isNVMe) candidate.isNVMe = true;
    if (decision.alwaysTarget) candidate.target = true;

    // Any enclosure whose name is a prefix of the model matches, and the last match supplies the
    // USB ids. A model that matches none keeps ids 0.
    for (const EXTERNAL_DISK_INFO& disk : smart.ExternalDisks) {
        if (!drive.model.starts_with(disk.EnclosureName)) continue;
        candidate.usbVendorId = disk.UsbVendorId;
        candidate.usbProductId = disk.UsbProductId;
        WriteDiagnosticLine(L"usbVendorId=" + Hex4(candidate.usbVendorId) + L", usbProductId=" +
                            Hex4(candidate.usbProductId));
    }
}

// Runs after DecideInterfaceAndIds, so it can undo that step's target. The extended search may set
// target first, and the Samsung and tiered-disk checks may then clear it.
void ApplyFilters(const CAtaSmart& smart, const WmiDiskDrive& drive, Candidate& candidate) {
    // With extended search on, a drive that WMI gave no media type, or an empty one, becomes a
    // target.
    if (smart.FlagExtendedSearch && drive.mediaType.value_or(L"").empty()) candidate.target = true;
    // The two Samsung models are dropped unless their firmware starts with 1AQ10003, and only
    // while FlagSamsungFirmwareCheck is on.
    if ((drive.model.starts_with(L"SAMSUNG HD155UI") || drive.model.starts_with(L"SAMSUNG HD204UI")) &&
        !drive.firmware.starts_with(L"1AQ10003") && smart.FlagSamsungFirmwareCheck) {
        candidate.target = false;
    }
    // Tiered virtual disks: no single drive stands behind them.
    if (drive.model.find(L"FuzeDrive") != std::wstring::npos || drive.model.find(L"StoreMI") != std::wstring::npos) {
        candidate.target = false;
    }
}

// The model-name check: a record whose identify model reads as WMI's only with its byte pairs
// exchanged takes its unswapped texts; one without a model goes.
void CheckModelName(CAtaSmart& smart, std::size_t index, const std::wstring& model, bool external) {
    ATA_SMART_INFO& record = smart.vars[index];
    // A record whose identify data gave no model is removed from vars, which shifts every later
    // record down one index.
    if (record.Model.empty()) {
        WriteDiagnosticLine(L"WmiModel: " + model);
        WriteDiagnosticLine(L"SerialNumber: " + record.SerialNumber);
        WriteDiagnosticLine(L"vars.RemoveAt(index) - 1");
        smart.vars.erase(smart.vars.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (!external && !model.empty() && ModelKey(model) != ModelKey(record.Model)) {
        // When the WMI model agrees with the byte-swapped model instead, the identify strings were
        // read in the other byte order.
        if (ModelKey(model) == ModelKey(record.ModelReverse)) {
            TakeUnswappedTexts(record);
        } else if (record.InterfaceType != INTERFACE_TYPE_USB) {
            WriteDiagnosticLine(L"WmiModel: " + model);
            WriteDiagnosticLine(L"Model: " + record.Model);
            WriteDiagnosticLine(L"SerialNumber: " + record.SerialNumber);
            WriteDiagnosticLine(L"DISABLED: vars.RemoveAt(index) - 2");
        }
    }
    WriteDiagnosticLine(L"OK:Check Model Name");
}

// drive.model is shortened in place, so a second record of the same drive sees the already
// stripped model. record.WmiModel keeps the text as WMI gave it.
void FixUpRecord(CAtaSmart& smart, std::size_t index, std::size_t previousCount, WmiDiskDrive& drive,
                 const Candidate& candidate) {
    // The logged index is always the last record, not necessarily the one being fixed.
    WriteDiagnosticLine(L"index=" + std::to_wstring(static_cast<long long>(smart.vars.size()) - 1) +
                        L", previousCount=" + std::to_wstring(previousCount));
    ATA_SMART_INFO& record = smart.vars[index];
    // DiskSizeWmi is set whenever the size parses. TotalDiskSize is replaced only when it is 0 or
    // from 1000 to 9999. Example: Size "500107862016" gives 500107 MB, minus 49 is 500058.
    if (const auto sizeMb = WmiDiskSizeMb(drive.sizeText)) {
        record.DiskSizeWmi = *sizeMb;
        if (TakesWmiDiskSize(record.TotalDiskSize)) record.TotalDiskSize = record.DiskSizeWmi;
    }
    record.WmiModel = drive.model;
    drive.model = WithoutDiskDeviceSuffixes(std::move(drive.model));

    // Besides choosing the kind, this also strips " USB Device" or " IEEE 1394 SBP2 Device" from
    // drive.model before CheckModelName compares it.
    const ExternalKind kind = DecideExternalKind(drive.model, drive.interfaceTypeWmi, candidate.isUasp);
    if (kind != ExternalKind::None) {
        record.Interface = ExternalInterfaceText(kind, record.Interface);
        record.InterfaceType = kind == ExternalKind::Ieee1394 ? INTERFACE_TYPE_IEEE1394 : INTERFACE_TYPE_USB;
        if (kind == ExternalKind::Uasp) record.IsUasp = 1;
        // Here the enclosure name must start with the unstripped WMI model, the reverse of the
        // prefix test in DecideInterfaceAndIds; the last match wins.
        for (const EXTERNAL_DISK_INFO& disk : smart.ExternalDisks) {
            if (!disk.EnclosureName.starts_with(record.WmiModel)) continue;
            record.EnclosureName = disk.EnclosureName;
            record.UsbVendorId = disk.UsbVendorId;
            record.UsbProductId = disk.UsbProductId;
        }
    }
    // Comes last because it may erase the record at index.
    CheckModelName(smart, index, drive.model, kind != ExternalKind::None);
}

void ProbeDiskDrive(CAtaSmart& smart, WmiDiskDrive& drive, const Candidate& candidate) {
    // Taken before the target check, so it is the count before GetDiskInfo adds anything.
    const std::size_t previousCount = smart.vars.size();
    WriteDiagnosticLine(L"flagTarget && GetDiskInfo");
    if (!candidate.target) return;
    if (!smart.GetDiskInfo(drive.physicalDriveId, drive.scsiPort, drive.scsiTargetId, candidate.interfaceType,
                           candidate.usbVendorId, candidate.usbProductId, drive.scsiBus, candidate.siliconImageType,
                           smart.HasNvidiaController, smart.HasMarvellController, drive.pnpDeviceId.value_or(L""),
                           candidate.isNVMe ? platform::TRUE : platform::FALSE)) {
        return;
    }
    if (smart.vars.empty()) return;
    const std::size_t last = smart.vars.size() - 1;
    WriteDiagnosticLine(L"index=" + std::to_wstring(last));
    // The probed record is the last one, also when it took the place of an earlier record of
    // the same drive and the count did not grow.
    const std::size_t first = std::min(previousCount, last);
    // Example: with previousCount 3, one added record gives last 3 and first 3, so only index 3 is
    // fixed; two added give indices 4 then 3. Walking downward means erasing the current record
    // never shifts one still to be visited.
    for (std::size_t index = last + 1; index > first;) {
        --index;
        FixUpRecord(smart, index, previousCount, drive, candidate);
    }
}

// The WMI object is released once every needed value has been copied into drive, before the probe
// runs. A skipped disk returns before any interface decision, filter or probe.
void HandleDiskDrive(CAtaSmart& smart, std::unique_ptr<WmiObject> object, DiscoveryRun& run) {
    WmiDiskDrive drive = ReadDiskDrive(*object);
    Candidate candidate;
    // Without a media type the disk is not a target at this point. Only the interface rules or the
    // extended search can make it one later.
    if (drive.mediaType) {
        const MediaTypeDecision decision =
            DecideByMediaType(drive.model, *drive.mediaType, smart.FlagRemovableTargets != 0);
        // removableTarget is only ever set on run, never cleared, so a single such disk marks the
        // whole run.
        if (decision.removableTarget) run.flagRemovableTarget = true;
        candidate.target = decision.target;
    }
    if (drive.pnpDeviceId) CheckControllerLists(smart, drive, candidate);
    object.reset();
    if (candidate.skip) return;

    DecideInterfaceAndIds(smart, drive, candidate);
    ApplyFilters(smart, drive, candidate);
    ProbeDiskDrive(smart, drive, candidate);
}

}  // namespace

// Numbers that open no device are skipped. Only drives whose geometry reports FixedMedia are
// woken.
void WakeUpFixedDrives() {
    for (int drive = 0; drive <= kLastPhysicalDrive; ++drive) {
        const platform::ScopedHandle handle(GetIoCtrlHandle(drive));
        if (!handle) continue;
        platform::DISK_GEOMETRY geometry{};
        platform::DWORD returned = 0;
        // A failed request leaves the media type 0, which is not fixed media.
        platform::DeviceIoControl(handle.get(), platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                  sizeof(geometry), &returned);
        if (geometry.MediaType != platform::FixedMedia) continue;
        WriteDiagnosticLine(L"WakeUp(" + std::to_wstring(drive) + L")");
        WakeUp(drive);
    }
}

// CSMI asks every port unless the driver version equals kAmdRaidDriverWithoutCsmi. MegaRAID asks
// the same ports, and only when its flag is set. The CSMI scan always runs first.
void ScanRaidControllers(CAtaSmart& smart, int amdRaidDriverVersion) {
    // The AMD RAID driver of version 9.2 is not asked for CSMI.
    if (amdRaidDriverVersion != kAmdRaidDriverWithoutCsmi) {
        for (int port = 0; port <= kLastRaidPort; ++port) smart.AddDiskCsmi(port);
    }
    if (smart.FlagMegaRaidScan) {
        for (int port = 0; port <= kLastRaidPort; ++port) smart.AddDiskMegaRaid(port);
    }
}

// The outer try covers the query and the enumerator; the inner try keeps an exception from one
// disk from ending the loop. A failed query returns without a log line, while a null enumerator
// logs first.
void EnumerateWmiDiskDrives(CAtaSmart& smart, platform::WmiServices& services, DiscoveryRun& run) {
    try {
        WriteDiagnosticLine(L"DO:SELECT * FROM Win32_DiskDrive");
        std::unique_ptr<platform::WmiEnumerator> drives;
        if (platform::FAILED(services.ExecQuery(L"WQL", L"SELECT * FROM Win32_DiskDrive", kWqlQueryFlags, drives))) {
            return;
        }
        WriteDiagnosticLine(L"OK1:SELECT * FROM Win32_DiskDrive");
        if (drives == nullptr) {
            WriteDiagnosticLine(L"pEnumCOMDevs == NULL");
            return;
        }
        for (;;) {
            std::unique_ptr<WmiObject> object;
            platform::DWORD returned = 0;
            // The loop ends at the first failed Next, or at a call that yields anything other than
            // exactly one object, which is how the end of the results shows.
            if (platform::FAILED(drives->Next(kWmiNextTimeoutMs, object, returned))) break;
            if (returned != 1 || object == nullptr) {
                WriteDiagnosticLine(L"uReturned != 1");
                break;
            }
            WriteDiagnosticLine(L"while(pEnumCOMDevs ...");
            try {
                HandleDiskDrive(smart, std::move(object), run);
            } catch (const std::exception&) {
                WriteDiagnosticLine(L"EX:while(pEnumCOMDevs");
            }
        }
        // Releases the enumerator before the closing log line. An exception thrown outside the
        // per-disk try skips both.
        drives.reset();
        WriteDiagnosticLine(L"OK2:SELECT * FROM Win32_DiskDrive");
    } catch (const std::exception&) {
        WriteDiagnosticLine(L"EX:SELECT * FROM Win32_DiskDrive");
    }
}

}  // namespace oculon
