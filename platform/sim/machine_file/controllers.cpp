// The controllers of a machine file with their disks.
#include "disk_parts.h"
#include "miniports.h"
#include "platform/text.h"

namespace sim::machine_file {
namespace {

// Accepts only a string of one to four hex digits in either case, so the value always fits 16
// bits: "152D" gives 0x152D and "FFFF" gives 65535, while null, a non-string, an empty text, a
// fifth digit or a sign give nullopt.
std::optional<std::uint16_t> HexId(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string text = value->get<std::string>();
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// An absent "usb" object still sets a default UsbDeviceInfo, so every disk behind a bus that loads
// has one.
bool LoadUsbDevice(Fields& disk, DiskPosition& position) {
    const json* object = nullptr;
    if (!disk.Object("usb", object)) return false;
    position.usb = UsbDeviceInfo{};
    if (object == nullptr) return true;
    Fields usb(disk.problems(), *object, disk.Place() + ".usb");
    // Each pair ties a field name to the member it fills, so one check serves both ids; an absent
    // id keeps its default.
    for (auto [field, id] : {std::pair{"vendorId", &position.usb->vendorId}, std::pair{"productId", &position.usb->productId}}) {
        if (!usb.Has(field)) continue;
        const auto value = HexId(usb.Raw(field));
        if (!value) return usb.Fail(field, "must be a hexadecimal text of up to 4 digits, such as \"152D\"");
        *id = *value;
    }
    std::string serial;
    // Starts from the current name, so leaving "name" out keeps it, while serial starts empty.
    std::string name = platform::WideToUtf8(position.usb->name);
    if (!usb.Text("serial", serial) || !usb.Text("name", name) || !usb.Done()) return false;
    // Checked after Done, so an unknown field is reported before a bad serial.
    if (serial.find_first_of("\\&") != std::string::npos) return usb.Fail("serial", "must hold no \"\\\" or \"&\"");
    position.usb->serial = platform::Utf8ToWide(serial);
    position.usb->name = platform::Utf8ToWide(name);
    return true;
}

bool LoadControllerDisk(LoadContext& context, Fields& disk, StorageTopology::ControllerId controller,
                        ControllerKind kind) {
    // The lowest free number is the default; a "drive" from 0 to kMaxDriveNumber replaces it, and
    // ClaimDrive refuses a number another part already holds.
    int drive = FreeDrive(context);
    if (!disk.Number("drive", drive, 0, kMaxDriveNumber) || !ClaimDrive(context, disk, "drive", drive)) return false;
    DiskPosition position;
    // Disks behind USB or 1394 take their place from "usb", the others from the optional "path",
    // "target" and "lun"; the other branch's fields are never asked, so Done refuses them.
    if (BehindBus(kind)) {
        if (!LoadUsbDevice(disk, position)) return false;
    } else if (!disk.Number("path", position.path) || !disk.Number("target", position.target) ||
               !disk.Number("lun", position.lun)) {
        return false;
    }
    // The lower layer comes first because PhysicalDisk wraps it, and the sector lists read their
    // bound from its media.
    auto lower = LoadBelow(context, disk, kind);
    if (lower == nullptr) return false;
    auto physical = std::make_shared<PhysicalDisk>(std::move(lower));
    if (!LoadDiskClassFields(disk, *physical) || !disk.Done()) return false;
    StorageTopology& storage = context.machine.storage();
    // Only a controller with a SCSI port is checked for a disk already at that path, target and
    // lun; two disks both left at the defaults on one such controller collide here.
    if (const auto port = storage.Port(controller)) {
        if (port->Target(position.path, position.target, position.lun) != nullptr) {
            return disk.Fail("target", "is path " + std::to_string(position.path) + ", target " +
                                           std::to_string(position.target) + ", lun " + std::to_string(position.lun) +
                                           ", where another disk of the controller sits");
        }
    }
    storage.AddDisk(physical, controller, position, drive);
    // The storage driver of a bus numbers its disks among the SCSI ports.
    if (BehindBus(kind)) context.ports[physical->Address()->port] = disk.Place();
    return true;
}

// "pcieLink": the controller's PCI Express link properties; each left out is not reported.
bool LoadPcieLink(Fields& fields, PcieLink& link) {
    const json* object = nullptr;
    if (!fields.Object("pcieLink", object)) return false;
    if (object == nullptr) return true;
    Fields values(fields.problems(), *object, fields.Place() + ".pcieLink");
    return values.Number<std::uint32_t>("maxSpeed", link.maxSpeed, 1, 255) &&
           values.Number<std::uint32_t>("maxWidth", link.maxWidth, 1, 255) &&
           values.Number<std::uint32_t>("currentSpeed", link.currentSpeed, 1, 255) &&
           values.Number<std::uint32_t>("currentWidth", link.currentWidth, 1, 255) && values.Done();
}

bool LoadController(LoadContext& context, Fields& fields) {
    std::size_t kindIndex = 0;
    // Same order as the names given to Choice below, so kindIndex indexes this array directly.
    const ControllerKind kinds[] = {ControllerKind::Ide, ControllerKind::Scsi, ControllerKind::Usb, ControllerKind::Ieee1394};
    std::string name;
    std::string deviceId;
    // Used when "driverVersion" is left out.
    std::string driverVersion = "10.0.19041.1";
    if (!fields.Required("kind") || !fields.Choice("kind", {"ide", "scsi", "usb", "1394"}, kindIndex) ||
        !fields.Required("name") || !fields.Text("name", name) || !fields.Required("deviceId") ||
        !fields.Text("deviceId", deviceId) || !fields.Text("driverVersion", driverVersion)) {
        return false;
    }
    // From here on, messages about this controller show its name after its place, as in
    // controllers[0] ("Disk A").
    fields.Name("\"" + name + "\"");
    const ControllerKind kind = kinds[kindIndex];
    PcieLink link;
    if (!LoadPcieLink(fields, link)) return false;
    std::optional<std::uint8_t> port;
    std::string deviceName;
    bool linked = true;
    // Only IDE and SCSI controllers take "port", "deviceName" and "linked"; for a bus controller
    // they stay unasked, so Done refuses them.
    if (!BehindBus(kind)) {
        if (fields.Has("port")) {
            std::uint8_t number = 0;
            if (!fields.Number("port", number)) return false;
            // context.ports maps every port number taken so far, by a controller or a bus disk, to
            // the place that took it.
            if (const auto taken = context.ports.find(number); taken != context.ports.end()) {
                return fields.Fail("port", "gives port " + std::to_string(number) + ", which " + taken->second + " gave already");
            }
            port = number;
        }
        if (!fields.Text("deviceName", deviceName) || !fields.Boolean("linked", linked)) return false;
        // An empty deviceName is allowed; a given one must start with a backslash.
        if (!deviceName.empty() && deviceName[0] != '\\') {
            return fields.Fail("deviceName", "must be an NT device path such as \"\\Device\\Scsi\\SI31121\"");
        }
    }
    StorageTopology& storage = context.machine.storage();
    const auto controller = storage.AddController({kind, platform::Utf8ToWide(name), platform::Utf8ToWide(deviceId),
                                                   platform::Utf8ToWide(driverVersion), link},
                                                  port, platform::Utf8ToWide(deviceName), linked);
    // When the controller got a SCSI port, its number is claimed and the miniport is read; this
    // must happen before Done below, or the miniport's fields would count as unknown.
    if (const auto scsiPort = storage.Port(controller)) {
        context.ports[scsiPort->Number()] = fields.Place();
        if (!LoadMiniport(context, fields, *scsiPort)) return false;
    }
    const json* list = nullptr;
    // Done runs once "disks" has been asked, before any disk is read; each disk is checked by its
    // own Fields.
    if (!fields.List("disks", list) || !fields.Done()) return false;
    auto disks = Elements(fields, "disks", list);
    if (!disks) return false;
    // Stops at the first failing disk; controllers and disks added before it stay in the machine's
    // storage.
    for (Fields& disk : *disks) {
        if (!LoadControllerDisk(context, disk, controller, kind)) return false;
    }
    return true;
}

}  // namespace

// A missing "controllers" list gives no elements and succeeds; the first failing controller ends
// the load and its problem is the one kept.
bool LoadControllers(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("controllers", list)) return false;
    auto controllers = Elements(top, "controllers", list);
    if (!controllers) return false;
    for (Fields& controller : *controllers) {
        if (!LoadController(context, controller)) return false;
    }
    return true;
}

}  // namespace sim::machine_file
