/*
 * Finds drives that earlier phases left without a record, then probes them one by one.
 * ScanPhysicalDrives tries each drive number that has no record and is not blacklisted. A drive is
 * kept only if it opens, reports fixed media and answers the device-property query, and it is
 * dropped if its product is one that is passed over. The bus type decides whether it is probed as
 * NVMe, USB or unknown. After a successful GetDiskInfo, both scans treat vars.back() as the record
 * just probed: they take unswapped texts when its model looks byte-swapped, and ScanPhysicalDrives
 * marks a USB drive's interface. ScanScsiPorts probes every port and target pair with no drive
 * number.
 */
#include "engine/discovery/physical_drive_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "engine/diagnostic_log.h"
#include "engine/transports/physical_drive_transport.h"
#include "engine/discovery/physical_scan_rules.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"
#include "platform/text.h"

namespace oculon {
namespace {

using platform::DWORD;

constexpr int kLastPhysicalDrive = 55;
constexpr int kLastScsiPort = 15;
constexpr int kLastScsiTarget = 7;
constexpr int kUsbVendorOfTheScan = 0xFFFF;  // matches no vendor branch of the probe

constexpr platform::STORAGE_BUS_TYPE BusTypeUsb = 7;
constexpr platform::STORAGE_BUS_TYPE BusTypeNvme = 17;

bool HasFixedMedia(platform::HANDLE drive) {
    platform::DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    // The drive counts only when the full geometry came back and its media type is FixedMedia;
    // removable-media drives fail here.
    return platform::DeviceIoControl(drive, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                     sizeof(geometry), &returned) &&
           returned == sizeof(geometry) && geometry.MediaType == platform::FixedMedia;
}

// What the standard device-property query tells of a drive.
struct DeviceDescriptor {
    std::wstring product;
    std::wstring revision;
    platform::STORAGE_BUS_TYPE busType = 0;
};

std::optional<DeviceDescriptor> QueryDeviceDescriptor(platform::HANDLE drive) {
    // All twelve bytes are sent, the three of alignment after AdditionalParameters too: zero.
    platform::STORAGE_PROPERTY_QUERY query;
    // The whole struct is zeroed before the two fields are set.
    std::memset(&query, 0, sizeof(query));
    query.PropertyId = platform::StorageDeviceProperty;
    query.QueryType = platform::PropertyStandardQuery;
    std::array<std::uint8_t, 4096> buffer{};
    DWORD returned = 0;
    if (!platform::DeviceIoControl(drive, platform::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                                   buffer.size(), &returned)) {
        return std::nullopt;
    }
    platform::STORAGE_DEVICE_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, buffer.data(), sizeof(descriptor));
    // The view is limited to the bytes actually returned, so the descriptor text is read only from
    // answered bytes.
    const auto answered = std::span<const std::uint8_t>(buffer).first(std::min<std::size_t>(returned, buffer.size()));
    return DeviceDescriptor{platform::AnsiToWide(DescriptorText(answered, descriptor.ProductIdOffset)),
                            platform::AnsiToWide(DescriptorText(answered, descriptor.ProductRevisionOffset)),
                            descriptor.BusType};
}

// The two Samsung models are passed over only when the firmware check flag is set and the revision
// does not start with 1AQ10003. For example, HD204UI with revision 1AQ10001 is skipped while the
// flag is on and kept while it is off.
bool IsPassedOver(const CAtaSmart& smart, const DeviceDescriptor& descriptor) {
    if ((descriptor.product.starts_with(L"SAMSUNG HD155UI") || descriptor.product.starts_with(L"SAMSUNG HD204UI")) &&
        !descriptor.revision.starts_with(L"1AQ10003") && smart.FlagSamsungFirmwareCheck) {
        return true;
    }
    // Tiered virtual disks: no single drive stands behind them.
    return descriptor.product.find(L"FuzeDrive") != std::wstring::npos ||
           descriptor.product.find(L"StoreMI") != std::wstring::npos;
}

bool HasRecordOf(const CAtaSmart& smart, int drive) {
    return std::any_of(smart.vars.begin(), smart.vars.end(),
                       [drive](const ATA_SMART_INFO& record) { return record.PhysicalDriveId == drive; });
}

bool IsBlackListed(const CAtaSmart& smart, int drive) {
    return std::find(smart.BlackPhysicalDrives.begin(), smart.BlackPhysicalDrives.end(), drive) !=
           smart.BlackPhysicalDrives.end();
}

// The candidate that one drive number makes, or none when the drive is passed over.
struct ScanCandidate {
    int interfaceType = INTERFACE_TYPE_UNKNOWN;
    int usbVendorId = 0;
};

// The interface starts as unknown, becomes NVMe on an NVMe bus, and becomes USB when a second
// query reports USB. USB wins over NVMe, and if the second query fails, the first result stands.
std::optional<ScanCandidate> ExamineDrive(const CAtaSmart& smart, int drive) {
    const platform::ScopedHandle handle(GetIoCtrlHandle(drive));
    if (!handle || !HasFixedMedia(handle.get())) return std::nullopt;
    const auto descriptor = QueryDeviceDescriptor(handle.get());
    if (!descriptor || IsPassedOver(smart, *descriptor)) return std::nullopt;

    ScanCandidate candidate;
    if (descriptor->busType == BusTypeNvme) candidate.interfaceType = INTERFACE_TYPE_NVME;
    WriteDiagnosticLine(L"USB-HDD Check");
    if (const auto again = QueryDeviceDescriptor(handle.get())) {
        WriteDiagnosticLine(L"Check Bus Type");
        if (again->busType == BusTypeUsb) {
            WriteDiagnosticLine(L"Bus Type = USB");
            candidate.interfaceType = INTERFACE_TYPE_USB;
            candidate.usbVendorId = kUsbVendorOfTheScan;
        }
    }
    return candidate;
}

}  // namespace

void ScanPhysicalDrives(CAtaSmart& smart) {
    // Drive numbers 0 through 55 inclusive, 56 in all.
    for (int drive = 0; drive <= kLastPhysicalDrive; ++drive) {
        if (HasRecordOf(smart, drive) || IsBlackListed(smart, drive)) continue;
        const auto candidate = ExamineDrive(smart, drive);
        if (!candidate) continue;

        WriteDiagnosticLine(L"DO:GetDiskInfo");
        // The drive is probed with no port, target or bus (-1) and with product id 0; a failure,
        // or an empty vars, skips the drive.
        if (!smart.GetDiskInfo(drive, -1, -1, candidate->interfaceType, candidate->usbVendorId, 0, -1, 0,
                               platform::FALSE, platform::FALSE, L"", platform::FALSE) ||
            smart.vars.empty()) {
            continue;
        }
        WriteDiagnosticLine(L"OK:GetDiskInfo");
        ATA_SMART_INFO& record = smart.vars.back();
        WriteDiagnosticLine(L"Check Reverse");
        if (LooksByteSwapped(record.Model)) {
            WriteDiagnosticLine(L"Reverse");
            TakeUnswappedTexts(record);
        }
        // A SATA record found on USB ends up with the interface "USB (SATA)".
        if (candidate->interfaceType == INTERFACE_TYPE_USB) record.Interface = L"USB (" + record.Interface + L")";
    }
    WriteDiagnosticLine(L"OK:GetDiskInfo - PhysicalDrive");
}

void ScanScsiPorts(CAtaSmart& smart) {
    // This sweep covers 16 ports with 8 targets each, 128 probes in all, each with interface type
    // 0 and no drive number.
    for (int port = 0; port <= kLastScsiPort; ++port) {
        for (int target = 0; target <= kLastScsiTarget; ++target) {
            if (smart.GetDiskInfo(-1, port, target, 0, 0, 0, -1, 0, platform::FALSE, platform::FALSE, L"",
                                  platform::FALSE) &&
                !smart.vars.empty() && LooksByteSwapped(smart.vars.back().Model)) {
                TakeUnswappedTexts(smart.vars.back());
            }
        }
    }
    WriteDiagnosticLine(L"OK:GetDiskInfo - Scsi");
}

}  // namespace oculon
