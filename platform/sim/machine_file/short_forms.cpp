// The short forms of the older device kinds: a drive at a "\\.\PhysicalDriveN" path that sits
// on the first controller of its bus, or an image at any device path.
#include "disk_parts.h"
#include "platform/text.h"
#include "sim/devices/ata_bridge_layer.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"

namespace sim::machine_file {
namespace {

// The drive number of a short form's "\\.\PhysicalDriveN" path.
std::optional<int> ShortFormDrive(LoadContext& context, Fields& device, const std::string& path) {
    // The prefix is matched ignoring ASCII case; "\\.\PhysicalDrive12" leaves the digits "12" and
    // drive 12, and at most four digits keep N from 0 to 9999.
    const std::string prefix = "\\\\.\\PhysicalDrive";
    const std::string digits = path.size() > prefix.size() && platform::EqualsIgnoreAsciiCase(path.substr(0, prefix.size()), prefix)
                                   ? path.substr(prefix.size())
                                   : std::string();
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) {
        device.Fail("path", "must be \"\\\\.\\PhysicalDriveN\" with N from 0 to " + std::to_string(kMaxDriveNumber));
        return std::nullopt;
    }
    const int drive = std::stoi(digits);
    // A drive number that an earlier device or controller disk already claimed is refused here.
    if (!ClaimDrive(context, device, "path", drive)) return std::nullopt;
    return drive;
}

bool LoadShortForm(LoadContext& context, Fields& device) {
    std::size_t kind = 0;
    std::string path;
    if (!device.Required("kind") || !device.Choice("kind", {"disk", "physical-disk", "ata-disk", "usb-ata-disk"}, kind) ||
        !device.Required("path") || !device.Text("path", path)) {
        return false;
    }
    Machine& machine = context.machine;
    // "disk" stands at any device path and has no drive number; "\\.\" alone, four characters,
    // names nothing and is refused.
    if (kind == 0) {
        if (!path.starts_with("\\\\.\\") || path.size() == 4) return device.Fail("path", "must be a device path \"\\\\.\\name\"");
        device.Name(path);
        auto disk = LoadSectors(context, device);
        if (disk == nullptr || !device.Done()) return false;
        machine.AddDevice(platform::Utf8ToWide(path), std::move(disk));
        return true;
    }
    // The other kinds claim their PhysicalDriveN before any layer is loaded, so a duplicate number
    // fails before data files are read.
    const auto drive = ShortFormDrive(context, device, path);
    if (!drive) return false;
    std::shared_ptr<PhysicalDisk> physical;
    // "physical-disk" wraps the sectors directly; "productId" is set only when the file gives it.
    if (kind == 1) {
        auto media = LoadSectors(context, device);
        if (media == nullptr) return false;
        physical = std::make_shared<PhysicalDisk>(std::move(media));
        if (device.Has("productId")) {
            std::string productId;
            if (!device.Text("productId", productId)) return false;
            physical->SetProductId(productId);
        }
        if (!LoadGeometry(device, *physical) || !LoadSectorList(device, "unreadableSectors", *physical, &PhysicalDisk::AddUnreadableSector) ||
            !LoadSectorList(device, "unwritableSectors", *physical, &PhysicalDisk::AddUnwritableSector) ||
            !LoadSectorList(device, "refusedPositions", *physical, &PhysicalDisk::AddRefusedPosition)) {
            return false;
        }
    } else if (kind == 2) {
        // "ata-disk" is an ATA drive with its own port layer, which then reads the pass-through
        // and prediction fields.
        auto drive = LoadAtaDrive(context, device);
        if (drive == nullptr) return false;
        auto ata = std::make_shared<AtaPhysicalDrive>(std::move(drive));
        if (!LoadAtaPortFields(device, ata->Port())) return false;
        physical = std::move(ata);
    } else {
        // "usb-ata-disk" needs a known bridge family before its drive is read.
        std::string familyName;
        if (!device.Required("bridge") || !device.Text("bridge", familyName)) return false;
        const auto family = BridgeFamilyByName(familyName);
        if (!family) return device.Fail("bridge", "names no bridge family known here: \"" + familyName + "\"");
        auto drive = LoadAtaDrive(context, device);
        if (drive == nullptr) return false;
        physical = std::make_shared<UsbAtaBridge>(*family, std::move(drive));
    }
    // Done runs only after the kind's own fields have all been read.
    if (!device.Done()) return false;
    machine.AddDevice(platform::Utf8ToWide(path), std::move(physical));
    return true;
}

}  // namespace

// Devices load in file order, and the first one that fails stops the whole list.
bool LoadDevices(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("devices", list)) return false;
    auto devices = Elements(top, "devices", list);
    if (!devices) return false;
    for (Fields& device : *devices) {
        if (!LoadShortForm(context, device)) return false;
    }
    return true;
}

}  // namespace sim::machine_file
