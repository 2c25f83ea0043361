// The machine's storage as one topology: controllers (IDE and SCSI controllers are SCSI ports
// with "\\.\ScsiN:"; USB and IEEE 1394 host controllers have their disks behind bus devices),
// the physical drives on them ("\\.\PhysicalDriveN", each a disk class layer over what lies
// below it), and volumes with drive letters over the drives ("\\.\X:"). Every device it adds is
// entered in the machine's device names; the machine's WMI objects are derived from it.
//
// A test builds a machine in C++ like this:
//
//     sim::StorageTopology& storage = machine.storage();
//     const auto sata = storage.AddController({sim::ControllerKind::Ide, L"Standard SATA AHCI Controller",
//                                              L"PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8"});
//     storage.AddDisk(std::make_shared<sim::AtaPhysicalDrive>(drive), sata, {.target = 1});
//     const auto usb = storage.AddController({sim::ControllerKind::Usb, L"USB xHCI Compliant Host Controller",
//                                             L"PCI\\VEN_8086&DEV_A12F&SUBSYS_86941043&REV_31\\3&11583659&0&A0"});
//     storage.AddDisk(std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Sat, other), usb,
//                     {.usb = sim::UsbDeviceInfo{.vendorId = 0x152D, .productId = 0x0578}});
//     storage.AddVolume(L'C', {{.diskNumber = 0, .startingOffset = 1 << 20, .length = 100'000'000}});
//
// The short form machine.AddDevice(L"\\\\.\\PhysicalDrive3", disk) puts a disk on the first
// controller for the bus of the layer below it, making a standard one when there is none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/devices/device_namespace.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/scsi_port.h"
#include "sim/devices/volume_device.h"

namespace sim {

// The bus device in front of a disk behind a USB (or IEEE 1394) host controller: the bridge as
// the bus lists it, "USB\VID_vvvv&PID_pppp\serial".
struct UsbDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring serial;  // empty: one the machine makes up
    std::wstring name = L"USB Mass Storage Device";
};

// Where on its controller a disk sits: path, target and lun on a SCSI port; the bus device
// in front of it on a host controller.
struct DiskPosition {
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::optional<UsbDeviceInfo> usb;
};

class StorageTopology {
public:
    using ControllerId = std::size_t;

    struct ControllerView {
        ControllerId id;
        ControllerInfo info;
        std::shared_ptr<ScsiPort> port;  // IDE and SCSI controllers
    };

    struct DiskView {
        int drive;  // n of "\\.\PhysicalDriven"
        std::shared_ptr<PhysicalDisk> disk;
        ControllerId controller;
        ScsiAddress address;
        std::optional<UsbDeviceInfo> usb;  // disks behind host controllers
    };

    explicit StorageTopology(DeviceNamespace& names);

    // An IDE or SCSI controller is SCSI port `port` (or the lowest free number), its device at
    // `ntName` (or its driver's usual one), linked as "\\.\ScsiN:" unless `linked` is false (a
    // controller its programs reach through a DOS name of their own). A USB or IEEE 1394 host
    // controller has no port device of its own.
    ControllerId AddController(ControllerInfo info, std::optional<std::uint8_t> port = std::nullopt,
                               std::wstring ntName = {}, bool linked = true);
    std::shared_ptr<ScsiPort> Port(ControllerId controller) const;
    // The first controller of the kind, or a standard one made for it.
    ControllerId StandardController(ControllerKind kind);

    // The disk as "\\.\PhysicalDriven", n = `drive` or the lowest free number, replacing a disk
    // there. On a SCSI port it sits at the position's path, target and lun; behind a host
    // controller at a port number of the bus's storage driver, behind its bus device. Returns n.
    int AddDisk(std::shared_ptr<PhysicalDisk> disk, ControllerId controller, DiskPosition position = {},
                std::optional<int> drive = std::nullopt);
    // On the first controller for the bus of the layer below the disk (IDE for ATA and SATA,
    // USB, IEEE 1394, SCSI for SCSI and NVMe), at its lowest free target.
    int AddDiskByBus(std::shared_ptr<PhysicalDisk> disk, std::optional<int> drive = std::nullopt);
    void RemoveDisk(int drive);
    std::shared_ptr<PhysicalDisk> Disk(int drive) const;

    // A volume with a drive letter over extents of the drives. Its drive type is `driveType`,
    // or removable when an extent lies on a drive with removable media, else fixed.
    std::shared_ptr<VolumeDevice> AddVolume(wchar_t letter, std::vector<DiskExtent> extents,
                                            std::optional<platform::UINT> driveType = std::nullopt);
    void RemoveVolume(wchar_t letter);
    std::shared_ptr<VolumeDevice> Volume(wchar_t letter) const;

    std::vector<ControllerView> Controllers() const;
    std::vector<DiskView> Disks() const;  // by drive number
    std::vector<std::shared_ptr<VolumeDevice>> Volumes() const;  // by letter

private:
    struct Controller {
        ControllerInfo info;
        std::shared_ptr<ScsiPort> port;
    };
    struct Placed {
        std::shared_ptr<PhysicalDisk> disk;
        ControllerId controller;
        ScsiAddress address;
        std::optional<UsbDeviceInfo> usb;
    };

    std::uint8_t FreePortNumberLocked() const;
    void RemoveDiskLocked(int drive);
    void RemoveVolumeLocked(wchar_t letter);

    DeviceNamespace& names_;
    mutable std::mutex mutex_;
    std::vector<Controller> controllers_;
    std::map<int, Placed> disks_;
    std::map<wchar_t, std::shared_ptr<VolumeDevice>> volumes_;
    int nextVolume_ = 1;
};

}  // namespace sim
