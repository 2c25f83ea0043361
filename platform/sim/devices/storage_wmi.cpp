/*
 * Turns a snapshot of the storage topology into the WMI objects and associations Windows would
 * report. Each controller yields its class object, a Win32_PnPEntity, a signed-driver object when
 * a driver version is known and, for USB, a root hub. Each disk then yields a Win32_DiskDrive, its
 * entities and their links to the controller, plus failure-prediction objects under root\wmi when
 * its lower device has such data. DiskPnpDeviceId builds the disk's Plug and Play id, which ties
 * the disk drive, its entity and its failure-prediction instance together.
 */
#include "sim/devices/storage_wmi.h"

#include <cstdio>

#include "platform/text.h"

namespace sim {
namespace {

using platform::WmiValue;

// Values fill the type, text, integer and byte fields in that order; a boolean is held as the
// integer 1 or 0.
WmiValue Text(std::wstring text) { return {platform::VT_BSTR, std::move(text), 0, {}}; }
WmiValue Int32(std::int64_t value) { return {platform::VT_I4, {}, value, {}}; }
WmiValue Boolean(bool value) { return {platform::VT_BOOL, {}, value ? 1 : 0, {}}; }
WmiValue ByteArray(std::span<const std::uint8_t> bytes) {
    return {static_cast<platform::VARTYPE>(platform::VT_ARRAY | platform::VT_UI1), {}, 0, {bytes.begin(), bytes.end()}};
}

// Each byte becomes the character of the same value; a missing text gives an empty string.
std::wstring Widen(const std::optional<std::string>& text) {
    std::wstring wide;
    if (text) {
        for (const char c : *text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

// Upper-case and zero-padded to at least the given digits; a wider value is not cut, e.g.
// Hex(0x1A, 4) is 001A and Hex(0x123, 2) is 123.
std::wstring Hex(std::uint32_t value, int digits) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%0*X", digits, value);
    return text;
}

// The part of an instance id that Windows derives from the parent device: a hash of it.
std::wstring ParentHash(std::wstring_view parent) {
    // Each UTF-16 unit is XORed in and the result multiplied, wrapping at 32 bits, then printed as
    // 8 hex digits, so every disk on one controller carries the same part.
    std::uint32_t hash = 2166136261u;
    for (const wchar_t c : parent) hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
    return Hex(hash, 8);
}

// Blanks of a device text become underscores in a device id.
std::wstring IdText(std::wstring text) {
    for (wchar_t& c : text) {
        if (c == L' ') c = L'_';
    }
    return text;
}

std::wstring Padded(std::wstring text, std::size_t width) {
    // Pads with underscores and never shortens, e.g. ABC at width 5 becomes ABC__.
    text.resize(std::max(text.size(), width), L'_');
    return text;
}

std::wstring InterfaceType(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Ide: return L"IDE";
        case ControllerKind::Scsi: return L"SCSI";
        case ControllerKind::Usb: return L"USB";
        case ControllerKind::Ieee1394: return L"1394";
    }
    // An unlisted kind gives empty text, as it does in the two lookups below.
    return {};
}

const wchar_t* ControllerClass(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Ide: return L"Win32_IDEController";
        case ControllerKind::Scsi: return L"Win32_SCSIController";
        case ControllerKind::Usb: return L"Win32_USBController";
        case ControllerKind::Ieee1394: return L"Win32_1394Controller";
    }
    return L"";
}

const wchar_t* AssociationClass(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Ide: return L"Win32_IDEControllerDevice";
        case ControllerKind::Scsi: return L"Win32_SCSIControllerDevice";
        case ControllerKind::Usb: return L"Win32_USBControllerDevice";
        case ControllerKind::Ieee1394: return L"Win32_1394ControllerDevice";
    }
    return L"";
}

// USB and 1394 disks count as external media when they are not removable.
bool BehindBus(ControllerKind kind) { return kind == ControllerKind::Usb || kind == ControllerKind::Ieee1394; }

// The friendly name Windows gives the drive, which WMI reports as its model.
std::wstring DiskModel(const StorageIdentity& identity, ControllerKind kind) {
    std::wstring name = Widen(identity.vendor);
    const std::wstring product = Widen(identity.product);
    // The space goes in only when both parts are present.
    if (!name.empty() && !product.empty()) name += L' ';
    name += product;
    if (kind == ControllerKind::Usb) return name + L" USB Device";
    if (kind == ControllerKind::Ieee1394) return name + L" IEEE 1394 SBP2 Device";
    // Only disks outside USB and 1394 fall back to a generic name when vendor and product are both
    // missing.
    return name.empty() ? L"Disk drive" : name;
}

std::wstring BusDeviceId(const UsbDeviceInfo& usb) {
    // E.g. vendor 0x1A, product 0x2B and serial S give USB\VID_001A&PID_002B\S.
    return L"USB\\VID_" + Hex(usb.vendorId, 4) + L"&PID_" + Hex(usb.productId, 4) + L"\\" + usb.serial;
}

std::wstring RootHubId(const ControllerInfo& controller) {
    // The hub id is derived from the controller's device id, so the entity and the association in
    // DeriveController name the same hub.
    return L"USB\\ROOT_HUB\\4&" + ParentHash(controller.deviceId) + L"&0";
}

void AddEntity(WmiContents& contents, const std::wstring& deviceId, const std::wstring& name) {
    // The entity's device id doubles as its PnP id.
    contents.objects.push_back(
        {kWmiCimv2, L"Win32_PnPEntity", {{L"DeviceID", Text(deviceId)}, {L"Name", Text(name)}, {L"PNPDeviceID", Text(deviceId)}}});
}

void AddAssociation(WmiContents& contents, const ControllerInfo& controller, const std::wstring& deviceId) {
    // Links the controller, by its device id and kind-specific class, to the entity.
    contents.associations.push_back({kWmiCimv2, AssociationClass(controller.kind), ControllerClass(controller.kind),
                                     controller.deviceId, L"Win32_PnPEntity", deviceId});
}

void DeriveController(const StorageTopology::ControllerView& controller, WmiContents& contents) {
    const ControllerInfo& info = controller.info;
    contents.objects.push_back({kWmiCimv2,
                                ControllerClass(info.kind),
                                {{L"DeviceID", Text(info.deviceId)}, {L"Name", Text(info.name)},
                                 {L"PNPDeviceID", Text(info.deviceId)}}});
    AddEntity(contents, info.deviceId, info.name);
    // A controller without a driver version gets no signed-driver object.
    if (!info.driverVersion.empty()) {
        contents.objects.push_back({kWmiCimv2,
                                    L"Win32_PnPSignedDriver",
                                    {{L"DeviceID", Text(info.deviceId)}, {L"DeviceName", Text(info.name)},
                                     {L"DriverVersion", Text(info.driverVersion)}}});
    }
    if (info.kind == ControllerKind::Usb) {
        AddEntity(contents, RootHubId(info), L"USB Root Hub");
        AddAssociation(contents, info, RootHubId(info));
    }
}

void DeriveDisk(const StorageTopology::DiskView& disk, const ControllerInfo& controller, WmiContents& contents) {
    const StorageIdentity identity = disk.disk->Identity();
    const PhysicalDisk::Geometry geometry = disk.disk->GetGeometry();
    const std::wstring deviceId = L"\\\\.\\PHYSICALDRIVE" + std::to_wstring(disk.drive);
    const std::wstring pnpId = DiskPnpDeviceId(disk, controller);
    const std::wstring model = DiskModel(identity, controller.kind);
    // Windows gives the size of the whole cylinders.
    const std::uint64_t size = static_cast<std::uint64_t>(geometry.cylinders) * geometry.tracksPerCylinder *
                               geometry.sectorsPerTrack * geometry.bytesPerSector;
    const bool removable = geometry.mediaType != PhysicalDisk::kFixedMedia;
    // Removable media wins; otherwise USB and 1394 disks are external and the rest are fixed.
    const wchar_t* mediaType = removable ? L"Removable Media"
                               : BehindBus(controller.kind) ? L"External hard disk media"
                                                            : L"Fixed hard disk media";
    contents.objects.push_back({kWmiCimv2,
                                L"Win32_DiskDrive",
                                {{L"DeviceID", Text(deviceId)},
                                 {L"Index", Int32(disk.drive)},
                                 {L"Model", Text(model)},
                                 {L"FirmwareRevision", Text(Widen(identity.revision))},
                                 {L"Size", Text(std::to_wstring(size))},
                                 {L"MediaType", Text(mediaType)},
                                 {L"InterfaceType", Text(InterfaceType(controller.kind))},
                                 {L"PNPDeviceID", Text(pnpId)},
                                 {L"SCSIPort", Int32(disk.address.port)},
                                 {L"SCSITargetId", Int32(disk.address.target)},
                                 {L"SCSIBus", Int32(disk.address.path)},
                                 {L"SCSILogicalUnit", Int32(disk.address.lun)}}});
    // Behind a host controller the bridge's bus device comes just before the drive.
    if (disk.usb && controller.kind == ControllerKind::Usb) {
        AddEntity(contents, BusDeviceId(*disk.usb), disk.usb->name);
        AddAssociation(contents, controller, BusDeviceId(*disk.usb));
    }
    AddEntity(contents, pnpId, model);
    AddAssociation(contents, controller, pnpId);
    // Ties the disk drive object to its entity through the shared PnP id.
    contents.associations.push_back({kWmiCimv2, L"Win32_PnPDevice", L"Win32_DiskDrive", deviceId, L"Win32_PnPEntity", pnpId});

    if (const auto prediction = disk.disk->Lower().FailurePrediction()) {
        // The instance name is the upper-case PnP id with _0 added, and both objects use it.
        const std::wstring instance = platform::AsciiUpper(pnpId) + L"_0";
        contents.objects.push_back({kWmiRootWmi,
                                    L"MSStorageDriver_FailurePredictData",
                                    {{L"Active", Boolean(true)},
                                     {L"InstanceName", Text(instance)},
                                     {L"Length", Int32(static_cast<std::int64_t>(prediction->data.size()))},
                                     {L"VendorSpecific", ByteArray(prediction->data)}}});
        contents.objects.push_back({kWmiRootWmi,
                                    L"MSStorageDriver_FailurePredictThresholds",
                                    {{L"Active", Boolean(true)},
                                     {L"InstanceName", Text(instance)},
                                     {L"VendorSpecific", ByteArray(prediction->thresholds)}}});
    }
}

}  // namespace

std::wstring DiskPnpDeviceId(const StorageTopology::DiskView& disk, const ControllerInfo& controller) {
    const StorageIdentity identity = disk.disk->Identity();
    const std::wstring vendor = IdText(Widen(identity.vendor));
    const std::wstring product = IdText(Widen(identity.product));
    const std::wstring revision = IdText(Widen(identity.revision));
    // USB disks use their bridge serial; others use the drive number, e.g. drive 2 gives 2.
    const std::wstring serial = disk.usb ? disk.usb->serial : std::to_wstring(disk.drive);
    std::wstring id;
    if (controller.kind == ControllerKind::Usb) {
        id = L"USBSTOR\\DISK&VEN_" + vendor + L"&PROD_" + product + L"&REV_" + revision + L"\\" + serial + L"&0";
    } else if (controller.kind == ControllerKind::Ieee1394) {
        id = L"SBP2\\" + vendor + L"&" + product + L"&LUN0\\1394_" + serial;
    } else if (controller.kind == ControllerKind::Ide && identity.bus == StorageBus::Ata) {
        // A drive on an IDE channel.
        id = L"IDE\\DISK" + Padded(product, 40) + Padded(revision, 8) + L"\\5&" + ParentHash(controller.deviceId) + L"&0&" +
             std::to_wstring(disk.address.path) + L"." + std::to_wstring(disk.address.target) + L"." +
             std::to_wstring(disk.address.lun);
    } else {
        // Every other case, SATA disks on an IDE controller included, uses this form with each
        // address part as two hex digits, e.g. 000100 for path 0, target 1, lun 0.
        id = L"SCSI\\DISK&VEN_" + vendor + L"&PROD_" + product + L"\\4&" + ParentHash(controller.deviceId) + L"&0&" +
             Hex(disk.address.path, 2) + Hex(disk.address.target, 2) + Hex(disk.address.lun, 2);
    }
    // The whole id is upper-cased, serial included.
    return platform::AsciiUpper(id);
}

void DeriveStorageWmi(const StorageTopology& storage, WmiContents& contents) {
    // Controllers are read once, and each disk's controller id indexes this snapshot through at(),
    // which throws if the id lies outside it.
    const std::vector<StorageTopology::ControllerView> controllers = storage.Controllers();
    // All controller objects come before any disk's.
    for (const StorageTopology::ControllerView& controller : controllers) DeriveController(controller, contents);
    for (const StorageTopology::DiskView& disk : storage.Disks()) {
        DeriveDisk(disk, controllers.at(disk.controller).info, contents);
    }
}

}  // namespace sim
