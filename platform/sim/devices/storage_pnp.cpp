/*
 * Derives one Plug and Play device per controller of the storage topology. Each carries the
 * controller's instance id, a setup class chosen by its kind, and its PCIe link speeds and widths.
 */
#include "sim/devices/storage_pnp.h"

namespace sim {
namespace {

// GUID_DEVCLASS_HDC, GUID_DEVCLASS_USB and GUID_DEVCLASS_1394 of Windows.
constexpr platform::GUID kHardDiskControllers = {
    0x4D36E96A, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr platform::GUID kUsbDevices = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr platform::GUID kIeee1394Devices = {
    0x6BDD1FC1, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// SCSI, USB and 1394 controllers get their own classes; IDE, and any kind not listed, falls
// through to the hard disk controllers class.
platform::GUID SetupClass(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Scsi: return platform::GUID_DEVCLASS_SCSIADAPTER;
        case ControllerKind::Usb: return kUsbDevices;
        case ControllerKind::Ieee1394: return kIeee1394Devices;
        case ControllerKind::Ide: break;
    }
    return kHardDiskControllers;
}

}  // namespace

std::vector<PnpDevice> DeriveStoragePnpDevices(const StorageTopology& storage) {
    std::vector<PnpDevice> devices;
    // Walks a snapshot of the controllers only, so disks play no part.
    for (const StorageTopology::ControllerView& controller : storage.Controllers()) {
        const ControllerInfo& info = controller.info;
        PnpDevice device;
        device.setupClass = SetupClass(info.kind);
        device.instanceId = info.deviceId;
        const PcieLink& link = info.pcieLink;
        device.WithPcieLink(link.maxSpeed, link.maxWidth, link.currentSpeed, link.currentWidth);
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace sim
