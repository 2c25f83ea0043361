/*
 * Keeps the simulated machine's controllers, physical disks and volumes, and publishes each in the
 * device namespace under an NT name plus a DOS link. Controllers live in a vector whose index is
 * their id. IDE and SCSI controllers get a ScsiPort device, while a disk behind a USB or 1394
 * controller is only given a free port number. Disks are keyed by drive number and volumes by
 * upper-case letter, and all three share mutex_: public methods take it, and the Locked helpers
 * expect it to be held. Adding a disk or volume at a number or letter already in use first removes
 * the old one along with its names.
 */
#include "sim/devices/storage_topology.h"

#include <algorithm>
#include <set>

#include "platform/text.h"
#include "platform/volume.h"

namespace sim {
namespace {

// E.g. drive 2 is \Device\Harddisk2\DR2, linked from PhysicalDrive2.
std::wstring DiskNtName(int drive) {
    return L"\\Device\\Harddisk" + std::to_wstring(drive) + L"\\DR" + std::to_wstring(drive);
}
std::wstring DiskDosName(int drive) { return L"PhysicalDrive" + std::to_wstring(drive); }
std::wstring PortDosName(std::uint8_t port) { return L"Scsi" + std::to_wstring(port) + L":"; }
std::wstring VolumeDosName(wchar_t letter) { return std::wstring(1, letter) + L":"; }

// Only these kinds get a ScsiPort of their own.
bool HasPortDevice(ControllerKind kind) { return kind == ControllerKind::Ide || kind == ControllerKind::Scsi; }

// SCSI and NVMe disks sit on SCSI controllers; ATA, SATA and any other bus sit on IDE.
ControllerKind KindFor(StorageBus bus) {
    switch (bus) {
        case StorageBus::Usb: return ControllerKind::Usb;
        case StorageBus::Ieee1394: return ControllerKind::Ieee1394;
        case StorageBus::Scsi:
        case StorageBus::Nvme: return ControllerKind::Scsi;
        case StorageBus::Ata:
        case StorageBus::Sata: break;
    }
    return ControllerKind::Ide;
}

// What the machine has when a test names none: a desktop's usual controllers.
ControllerInfo StandardControllerInfo(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Ide:
            return {kind, L"Standard SATA AHCI Controller",
                    L"PCI\\VEN_8086&DEV_2922&SUBSYS_B0051458&REV_02\\3&11583659&0&FA"};
        case ControllerKind::Scsi:
            return {kind, L"Standard NVM Express Controller",
                    L"PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00\\4&2B8A5E1C&0&0008"};
        case ControllerKind::Usb:
            return {kind, L"Standard Enhanced PCI to USB Host Controller",
                    L"PCI\\VEN_8086&DEV_293C&SUBSYS_B0051458&REV_02\\3&11583659&0&D7"};
        case ControllerKind::Ieee1394:
            return {kind, L"1394 OHCI Compliant Host Controller",
                    L"PCI\\VEN_1106&DEV_3044&SUBSYS_10001458&REV_C0\\4&1F7DBC9F&0&20A4"};
    }
    return {};
}

}  // namespace

StorageTopology::StorageTopology(DeviceNamespace& names) : names_(names) {}

// Gathers the numbers of real ports and of portless disks and returns the lowest free one, e.g.
// ports 0 and 1 plus a USB disk on 2 give 3. If 0 to 254 are all taken, it returns 255 whether or
// not that number is free.
std::uint8_t StorageTopology::FreePortNumberLocked() const {
    std::set<std::uint8_t> used;
    for (const Controller& controller : controllers_) {
        if (controller.port) used.insert(controller.port->Number());
    }
    for (const auto& [drive, placed] : disks_) {
        if (!controllers_[placed.controller].port) used.insert(placed.address.port);
    }
    std::uint8_t number = 0;
    while (used.contains(number) && number < 255) ++number;
    return number;
}

StorageTopology::ControllerId StorageTopology::AddController(ControllerInfo info, std::optional<std::uint8_t> port,
                                                             std::wstring ntName, bool linked) {
    std::lock_guard lock(mutex_);
    Controller controller{std::move(info), nullptr};
    if (HasPortDevice(controller.info.kind)) {
        // A given port number is used as it is, even if another port already has it.
        const std::uint8_t number = port.value_or(FreePortNumberLocked());
        controller.port = std::make_shared<ScsiPort>(number, controller.info, std::move(ntName));
        names_.AddDevice(controller.port->NtName(), controller.port);
        if (linked) names_.DefineBase(PortDosName(number), controller.port->NtName());
    }
    controllers_.push_back(std::move(controller));
    // The id is the controller's index in controllers_.
    return controllers_.size() - 1;
}

std::shared_ptr<ScsiPort> StorageTopology::Port(ControllerId controller) const {
    std::lock_guard lock(mutex_);
    // An unknown id gives no port rather than failing.
    return controller < controllers_.size() ? controllers_[controller].port : nullptr;
}

StorageTopology::ControllerId StorageTopology::StandardController(ControllerKind kind) {
    {
        std::lock_guard lock(mutex_);
        for (ControllerId id = 0; id < controllers_.size(); ++id) {
            // The first controller of the kind is reused, whoever added it.
            if (controllers_[id].info.kind == kind) return id;
        }
    }
    return AddController(StandardControllerInfo(kind));
}

int StorageTopology::AddDisk(std::shared_ptr<PhysicalDisk> disk, ControllerId controller, DiskPosition position,
                             std::optional<int> drive) {
    std::lock_guard lock(mutex_);
    // Without a requested number, the lowest unused drive number is taken.
    int number = 0;
    if (drive) {
        number = *drive;
    } else {
        while (disks_.contains(number)) ++number;
    }
    // A requested number that is already in use has its disk replaced, names and all.
    RemoveDiskLocked(number);
    Placed placed{disk, controller, {}, std::nullopt};
    // at() throws for an unknown controller id before anything is added.
    const std::shared_ptr<ScsiPort>& port = controllers_.at(controller).port;
    if (port) {
        placed.address = {port->Number(), position.path, position.target, position.lun};
        // A drive at the position of another takes its place.
        for (const auto& [address, other] : port->Targets()) {
            if (address == placed.address) {
                for (auto entry = disks_.begin(); entry != disks_.end(); ++entry) {
                    if (entry->second.disk == other) {
                        RemoveDiskLocked(entry->first);
                        break;
                    }
                }
            }
        }
        port->Attach(placed.address, disk);
    } else {
        // Each disk behind a host controller gets a port of the bus's storage driver, numbered
        // among the SCSI ports (assumed: USB storage answers the address request with it).
        placed.address = {FreePortNumberLocked(), 0, 0, 0};
        placed.usb = position.usb.value_or(UsbDeviceInfo{});
        // E.g. drive 3 gets serial SIM100000003, so serials differ by drive number.
        if (placed.usb->serial.empty()) placed.usb->serial = L"SIM" + std::to_wstring(100000000 + number);
    }
    // The disk learns its address before its names are published.
    disk->SetAddress(placed.address);
    names_.AddDevice(DiskNtName(number), disk);
    names_.DefineBase(DiskDosName(number), DiskNtName(number));
    disks_[number] = std::move(placed);
    return number;
}

int StorageTopology::AddDiskByBus(std::shared_ptr<PhysicalDisk> disk, std::optional<int> drive) {
    const ControllerKind kind = KindFor(disk->Identity().bus);
    // A drive that tells an address of its own sits there, on a port made for it if need be.
    if (const auto pinned = disk->PinnedAddress(); pinned && *pinned && HasPortDevice(kind)) {
        const ScsiAddress& address = **pinned;
        std::optional<ControllerId> controller;
        for (const ControllerView& view : Controllers()) {
            // The last controller whose port carries the pinned number wins; if there is none, a
            // standard controller is created on that number.
            if (view.port && view.port->Number() == address.port) controller = view.id;
        }
        if (!controller) controller = AddController(StandardControllerInfo(kind), address.port);
        return AddDisk(std::move(disk), *controller, {address.path, address.target, address.lun, std::nullopt}, drive);
    }
    const ControllerId controller = StandardController(kind);
    DiskPosition position;
    if (const std::shared_ptr<ScsiPort> port = Port(controller)) {
        std::set<std::uint8_t> taken;
        for (const auto& [address, other] : port->Targets()) {
            // Only targets at path 0, lun 0 count, and the disk now at the requested drive number
            // is ignored, since AddDisk will remove it.
            if (address.path == 0 && address.lun == 0 && !(drive && Disk(*drive) == other)) taken.insert(address.target);
        }
        while (taken.contains(position.target) && position.target < 255) ++position.target;
    }
    return AddDisk(std::move(disk), controller, position, drive);
}

void StorageTopology::RemoveDiskLocked(int drive) {
    const auto found = disks_.find(drive);
    // An unknown drive number is ignored.
    if (found == disks_.end()) return;
    if (const std::shared_ptr<ScsiPort>& port = controllers_[found->second.controller].port) {
        port->Detach(found->second.disk);
    }
    // Clearing the address stops a detached disk from reporting its old place.
    found->second.disk->SetAddress(std::nullopt);
    names_.RemoveDevice(DiskNtName(drive));
    names_.RemoveDefinitionsOf(DiskDosName(drive), DiskNtName(drive));
    disks_.erase(found);
}

void StorageTopology::RemoveDisk(int drive) {
    std::lock_guard lock(mutex_);
    RemoveDiskLocked(drive);
}

std::shared_ptr<PhysicalDisk> StorageTopology::Disk(int drive) const {
    std::lock_guard lock(mutex_);
    const auto found = disks_.find(drive);
    return found == disks_.end() ? nullptr : found->second.disk;
}

std::shared_ptr<VolumeDevice> StorageTopology::AddVolume(wchar_t letter, std::vector<DiskExtent> extents,
                                                         std::optional<platform::UINT> driveType) {
    // Letters are stored upper-case, so lookups in either case find the same volume.
    letter = platform::AsciiToUpper(letter);
    std::lock_guard lock(mutex_);
    RemoveVolumeLocked(letter);
    if (!driveType) {
        // The volume is removable when any extent lies on a disk with non-fixed media; extents
        // naming unknown disks count as fixed.
        const bool removable = std::any_of(extents.begin(), extents.end(), [&](const DiskExtent& extent) {
            const auto found = disks_.find(static_cast<int>(extent.diskNumber));
            return found != disks_.end() && found->second.disk->GetGeometry().mediaType != PhysicalDisk::kFixedMedia;
        });
        driveType = removable ? platform::DRIVE_REMOVABLE : platform::DRIVE_FIXED;
    }
    auto volume = std::make_shared<VolumeDevice>(letter, *driveType, std::move(extents));
    // Volume numbers come from a counter that only grows, so a replaced volume gets a new NT name.
    const std::wstring ntName = L"\\Device\\HarddiskVolume" + std::to_wstring(nextVolume_++);
    names_.AddDevice(ntName, volume);
    names_.DefineBase(VolumeDosName(letter), ntName);
    volumes_[letter] = volume;
    return volume;
}

void StorageTopology::RemoveVolumeLocked(wchar_t letter) {
    const auto found = volumes_.find(letter);
    if (found == volumes_.end()) return;
    for (const std::wstring& target : names_.Definitions(VolumeDosName(letter))) {
        // Only names still pointing at this volume are removed, so a link already redefined to
        // another device stays.
        if (names_.DeviceAt(target) == found->second) {
            names_.RemoveDevice(target);
            names_.RemoveDefinitionsOf(VolumeDosName(letter), target);
        }
    }
    volumes_.erase(found);
}

void StorageTopology::RemoveVolume(wchar_t letter) {
    std::lock_guard lock(mutex_);
    RemoveVolumeLocked(platform::AsciiToUpper(letter));
}

std::shared_ptr<VolumeDevice> StorageTopology::Volume(wchar_t letter) const {
    std::lock_guard lock(mutex_);
    const auto found = volumes_.find(platform::AsciiToUpper(letter));
    return found == volumes_.end() ? nullptr : found->second;
}

// Each view list is a copy taken under the lock, which callers then use without holding it.
std::vector<StorageTopology::ControllerView> StorageTopology::Controllers() const {
    std::lock_guard lock(mutex_);
    std::vector<ControllerView> views;
    for (ControllerId id = 0; id < controllers_.size(); ++id) {
        views.push_back({id, controllers_[id].info, controllers_[id].port});
    }
    return views;
}

std::vector<StorageTopology::DiskView> StorageTopology::Disks() const {
    std::lock_guard lock(mutex_);
    std::vector<DiskView> views;
    for (const auto& [drive, placed] : disks_) {
        views.push_back({drive, placed.disk, placed.controller, placed.address, placed.usb});
    }
    return views;
}

std::vector<std::shared_ptr<VolumeDevice>> StorageTopology::Volumes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<VolumeDevice>> volumes;
    for (const auto& [letter, volume] : volumes_) volumes.push_back(volume);
    return volumes;
}

}  // namespace sim
