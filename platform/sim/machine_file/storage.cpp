// The storage of a machine file: controllers with their disks, what lies below each disk,
// volumes, and the short forms of the older device kinds.
#include <algorithm>
#include <bit>
#include <set>

#include "context.h"
#include "platform/text.h"
#include "platform/volume.h"
#include "sim/devices/ata_bridge_layer.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/ata_port_layer.h"
#include "sim/devices/disk_image.h"
#include "sim/devices/nvme_layer.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/usb_ata_bridge.h"
#include "sim/devices/usb_nvme_bridge.h"

namespace sim::machine_file {
namespace {

// Four decimal digits at most, the same limit the short form's path check allows.
constexpr int kMaxDriveNumber = 9999;
constexpr std::uint64_t kMaxDiskBytes = (std::uint64_t{1} << 63) - 1;  // positions are signed 64-bit
// The most an image file may supply; LoadSectors refuses any larger file.
constexpr std::size_t kMaxImageBytes = 64 * 1024 * 1024;

// One data file, read no further than `limit` bytes and one more.
std::optional<std::vector<std::uint8_t>> ReadDataFile(LoadContext& context, Fields& fields, const char* field,
                                                      const std::string& name, std::size_t limit) {
    // A non-empty problem from the reader means failure, and its text completes the sentence after
    // "which".
    DataFileRead read = context.readDataFile(name, limit);
    if (!read.problem.empty()) {
        fields.Fail(field, "names the data file \"" + name + "\", which " + read.problem);
        return std::nullopt;
    }
    return std::move(read.bytes);
}

// The sectors of a disk: "sectors", "sectorSize", "image".
std::shared_ptr<DiskImage> LoadSectors(LoadContext& context, Fields& fields) {
    // The range test admits 512 to 65536 and the power-of-two test then refuses values between,
    // such as 1000, while 4096 passes.
    DWORD sectorSize = DiskImage::kDefaultSectorSize;
    std::uint64_t sectors = 0;
    std::string image;
    if (!fields.Number<DWORD>("sectorSize", sectorSize, 512, 65536) || !fields.Text("image", image)) return nullptr;
    if (!std::has_single_bit(sectorSize)) {
        fields.Fail("sectorSize", "must be a power of two from 512 to 65536");
        return nullptr;
    }
    // Presence is noted first because sectors stays 0 when absent; the upper bound keeps sectors ×
    // sectorSize within kMaxDiskBytes, so the product below cannot overflow.
    const bool sized = fields.Has("sectors");
    if (!fields.Number<std::uint64_t>("sectors", sectors, 1, kMaxDiskBytes / sectorSize)) return nullptr;
    // Either "sectors" or an image file must give the disk its size.
    if (!sized && image.empty()) {
        fields.Fail("sectors", "is missing (without an image file it gives the disk's size)");
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    if (!image.empty()) {
        // With 4 sectors of 512 bytes the limit is 2048, so a 2049-byte file comes back 2049 bytes
        // long and is refused; without "sectors" the limit is 64 MiB.
        const std::size_t limit = sized ? static_cast<std::size_t>(std::min<std::uint64_t>(sectors * sectorSize, kMaxImageBytes))
                                        : kMaxImageBytes;
        auto read = ReadDataFile(context, fields, "image", image, limit);
        if (!read) return nullptr;
        if (read->size() > limit) {
            fields.Fail("image", sized ? "names a data file larger than the disk" : "names a data file larger than 64 MiB");
            return nullptr;
        }
        // An empty file is allowed when "sectors" gives the size; the disk then simply gets no
        // bytes.
        if (read->empty() && !sized) {
            fields.Fail("image", "names an empty data file, which gives the disk no size");
            return nullptr;
        }
        bytes = std::move(*read);
        // The size rounds up to whole sectors: 1000 bytes at 512 per sector give 2 sectors, the
        // second only partly filled from the file.
        if (!sized) sectors = (bytes.size() + sectorSize - 1) / sectorSize;
    }
    auto disk = std::make_shared<DiskImage>(sectors, sectorSize);
    // The image fills the disk from offset 0; with no image the byte list is empty.
    disk->SetBytes(0, bytes);
    return disk;
}

// A block of a drive from a data file of exactly its size; a block no file names stays zero.
template <std::size_t Size>
bool LoadBlock(LoadContext& context, Fields& fields, const char* field, std::array<std::uint8_t, Size>& block,
               const std::string& name) {
    // Asking for Size lets a longer file come back with Size + 1 bytes, so one length test refuses
    // files both too short and too long.
    const auto bytes = ReadDataFile(context, fields, field, name, Size);
    if (!bytes) return false;
    if (bytes->size() != Size) {
        return fields.Fail(field, "names the data file \"" + name + "\", which is not " + std::to_string(Size) + " bytes long");
    }
    std::copy(bytes->begin(), bytes->end(), block.begin());
    return true;
}

// The optional form: a failed Text leaves a problem recorded, so the result is false; an absent or
// empty name leaves the block untouched and succeeds unless some problem was already recorded.
template <std::size_t Size>
bool LoadBlock(LoadContext& context, Fields& fields, const char* field, std::array<std::uint8_t, Size>& block) {
    std::string name;
    if (!fields.Text(field, name) || name.empty()) return !context.problems.Failed();
    return LoadBlock(context, fields, field, block, name);
}

// The drive fields of "ata" and "bridge".
std::shared_ptr<AtaDrive> LoadAtaDrive(LoadContext& context, Fields& fields) {
    AtaDrive::Blocks blocks;
    bool smartEnabled = true;
    bool asleep = false;
    const json* answersAt = nullptr;
    // Only "identify" is required; "smart" and "thresholds" may be left out, SMART starts enabled
    // and the drive starts awake.
    if (!fields.Required("identify") || !LoadBlock(context, fields, "identify", blocks.identify) ||
        !LoadBlock(context, fields, "smart", blocks.smartData) ||
        !LoadBlock(context, fields, "thresholds", blocks.thresholds) || !fields.Boolean("smartEnabled", smartEnabled) ||
        !fields.Boolean("asleep", asleep) || !fields.List("answersAt", answersAt)) {
        return nullptr;
    }
    auto drive = std::make_shared<AtaDrive>(blocks);
    drive->SetSmartEnabled(smartEnabled);
    drive->SetAsleep(asleep);
    // Without "answersAt" the drive keeps its own answer positions; with it, each flag is set by
    // whether its name appears, so an empty list clears both and a repeated name does no harm.
    if (answersAt != nullptr) {
        bool first = false;
        bool second = false;
        for (const json& position : *answersAt) {
            if (position == "A0") {
                first = true;
            } else if (position == "B0") {
                second = true;
            } else {
                // Anything else, including a non-text entry, is refused and shown as its JSON.
                fields.Fail("answersAt", "takes \"A0\" and \"B0\", not " + position.dump());
                return nullptr;
            }
        }
        drive->SetAnswersAt(first, second);
    }
    return drive;
}

bool LoadAtaPortFields(Fields& fields, AtaPortLayer& port) {
    // Both default to true, so the port publishes pass-through and failure prediction unless the
    // file says false.
    bool passThrough = true;
    bool prediction = true;
    if (!fields.Boolean("ataPassThrough", passThrough) || !fields.Boolean("failurePrediction", prediction)) return false;
    port.SetAtaPassThroughSupported(passThrough);
    port.SetPublishesFailurePrediction(prediction);
    return true;
}

// USB and 1394 controllers take bridges and USB device data; IDE and SCSI controllers take ATA
// ports and path, target and lun.
bool BehindBus(ControllerKind kind) { return kind == ControllerKind::Usb || kind == ControllerKind::Ieee1394; }

std::shared_ptr<DiskLowerLayer> LoadAtaBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    if (BehindBus(kind)) {
        fields.Fail("kind", "is \"ata\", an ATA port, but a drive behind a USB or 1394 controller stands behind a \"bridge\"");
        return nullptr;
    }
    std::size_t bus = 0;
    // Index 0 is "sata", which is also the bus when the field is absent.
    if (!fields.Choice("bus", {"sata", "ata"}, bus)) return nullptr;
    auto drive = LoadAtaDrive(context, fields);
    if (drive == nullptr) return nullptr;
    auto port = std::make_shared<AtaPortLayer>(std::move(drive), bus == 0 ? StorageBus::Sata : StorageBus::Ata);
    if (!LoadAtaPortFields(fields, *port)) return nullptr;
    return port;
}

std::shared_ptr<DiskLowerLayer> LoadBridgeBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    if (!BehindBus(kind)) {
        fields.Fail("kind", "is \"bridge\", which stands behind a USB or 1394 controller, not on an IDE or SCSI one");
        return nullptr;
    }
    std::string familyName;
    if (!fields.Required("family") || !fields.Text("family", familyName)) return nullptr;
    const auto family = BridgeFamilyByName(familyName);
    if (!family) {
        fields.Fail("family", "names no bridge family known here: \"" + familyName + "\"");
        return nullptr;
    }
    auto drive = LoadAtaDrive(context, fields);
    if (drive == nullptr) return nullptr;
    // The bus the bridge reports follows the controller it stands behind.
    return std::make_shared<AtaBridgeLayer>(*family, std::move(drive),
                                            kind == ControllerKind::Usb ? StorageBus::Usb : StorageBus::Ieee1394);
}

// The drive fields of "nvme" and "nvme-bridge": "controller" (Identify Controller, 4096 bytes,
// required), "namespaces" (Identify Namespace blocks of namespaces 1, 2, ...), "healthLog"
// (512 bytes).
std::shared_ptr<NvmeDrive> LoadNvmeDrive(LoadContext& context, Fields& fields) {
    // "controller" must name a file of exactly the block's size; each entry of "namespaces"
    // becomes the next namespace, 1, 2 and on, in file order.
    NvmeDrive::Data data;
    const json* namespaces = nullptr;
    if (!fields.Required("controller") || !LoadBlock(context, fields, "controller", data.controller) ||
        !LoadBlock(context, fields, "healthLog", data.healthLog) || !fields.List("namespaces", namespaces)) {
        return nullptr;
    }
    if (namespaces != nullptr) {
        for (const json& name : *namespaces) {
            if (!name.is_string()) {
                fields.Fail("namespaces", "must list the data files of the namespaces");
                return nullptr;
            }
            // emplace_back adds a new block which LoadBlock then fills from the named file.
            if (!LoadBlock(context, fields, "namespaces", data.namespaces.emplace_back(), name.get<std::string>())) {
                return nullptr;
            }
        }
    }
    return std::make_shared<NvmeDrive>(std::move(data));
}

std::shared_ptr<DiskLowerLayer> LoadNvmeBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    // NVMe drives sit only on SCSI controllers; "protocolQuery" defaults to true.
    if (kind != ControllerKind::Scsi) {
        fields.Fail("kind", "is \"nvme\", a drive of the NVMe driver, which sits on a SCSI controller");
        return nullptr;
    }
    bool protocolQuery = true;
    if (!fields.Boolean("protocolQuery", protocolQuery)) return nullptr;
    auto drive = LoadNvmeDrive(context, fields);
    if (drive == nullptr) return nullptr;
    // The media is built from the drive before the drive is moved into the layer.
    auto media = NvmeMedia(*drive);
    auto layer = std::make_shared<NvmeLayer>(std::move(drive), std::move(media));
    layer->SetProtocolQuerySupported(protocolQuery);
    return layer;
}

std::shared_ptr<DiskLowerLayer> LoadNvmeBridgeBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    // A USB-NVMe bridge stands only behind a USB controller.
    if (kind != ControllerKind::Usb) {
        fields.Fail("kind", "is \"nvme-bridge\", which stands behind a USB controller");
        return nullptr;
    }
    std::string familyName;
    if (!fields.Required("family") || !fields.Text("family", familyName)) return nullptr;
    const auto family = NvmeBridgeFamilyByName(familyName);
    if (!family) {
        fields.Fail("family", "names no USB-NVMe bridge family known here: \"" + familyName + "\"");
        return nullptr;
    }
    auto drive = LoadNvmeDrive(context, fields);
    if (drive == nullptr) return nullptr;
    return std::make_shared<UsbNvmeBridgeLayer>(*family, std::move(drive));
}

// Plain sectors take no notice of the controller kind, so they may sit below a disk on any
// controller.
std::shared_ptr<DiskLowerLayer> LoadSectorsBelow(LoadContext& context, Fields& fields, ControllerKind) {
    auto media = LoadSectors(context, fields);
    if (media == nullptr) return nullptr;
    return std::make_shared<MediaLayer>(std::move(media));
}

// What may lie below a disk class layer; a new kind of device joins this table.
struct LowerKind {
    std::string_view name;
    std::shared_ptr<DiskLowerLayer> (*load)(LoadContext&, Fields&, ControllerKind);
};
// The order of this table gives the index Choice returns, so adding an entry is all it takes to
// make a kind selectable.
constexpr LowerKind kLowerKinds[] = {
    {"ata", &LoadAtaBelow},
    {"bridge", &LoadBridgeBelow},
    {"nvme", &LoadNvmeBelow},
    {"nvme-bridge", &LoadNvmeBridgeBelow},
    {"sectors", &LoadSectorsBelow},
};

std::shared_ptr<DiskLowerLayer> LoadBelow(LoadContext& context, Fields& disk, ControllerKind kind) {
    const json* object = nullptr;
    // "below" is required and must be an object; its fields are checked against the table's names.
    if (!disk.Required("below") || !disk.Object("below", object)) return nullptr;
    Fields below(context.problems, *object, disk.Place() + ".below");
    std::vector<std::string_view> names;
    for (const LowerKind& lower : kLowerKinds) names.push_back(lower.name);
    std::size_t index = 0;
    if (!below.Required("kind") || !below.Choice("kind", names, index)) return nullptr;
    // Each loader gets the below's own fields and the controller kind, and Done runs only after it
    // has read them.
    auto layer = kLowerKinds[index].load(context, below, kind);
    if (layer == nullptr || !below.Done()) return nullptr;
    return layer;
}

bool LoadGeometry(Fields& disk, PhysicalDisk& physical) {
    const json* object = nullptr;
    if (!disk.Object("geometry", object)) return false;
    if (object == nullptr) return true;
    Fields geometry(disk.problems(), *object, disk.Place() + ".geometry");
    // Reading starts from the disk's current geometry, so any field the file leaves out keeps its
    // value.
    PhysicalDisk::Geometry values = physical.GetGeometry();
    if (!geometry.Number<std::int64_t>("cylinders", values.cylinders, 0) ||
        !geometry.Number("tracksPerCylinder", values.tracksPerCylinder) ||
        !geometry.Number("sectorsPerTrack", values.sectorsPerTrack) ||
        !geometry.Number("bytesPerSector", values.bytesPerSector)) {
        return false;
    }
    // "mediaType" takes "fixed" or "removable", or failing those a number; any other value is
    // refused with the message below.
    if (const json* mediaType = geometry.Raw("mediaType")) {
        if (*mediaType == "fixed") {
            values.mediaType = PhysicalDisk::kFixedMedia;
        } else if (*mediaType == "removable") {
            values.mediaType = PhysicalDisk::kRemovableMedia;
        } else if (!geometry.Number("mediaType", values.mediaType)) {
            return geometry.Fail("mediaType", "must be \"fixed\", \"removable\" or a MEDIA_TYPE number");
        }
    }
    if (!geometry.Done()) return false;
    physical.SetGeometry(values);
    return true;
}

bool LoadDescriptor(Fields& disk, PhysicalDisk& physical) {
    const json* object = nullptr;
    if (!disk.Object("descriptor", object)) return false;
    if (object == nullptr) return true;
    Fields descriptor(disk.problems(), *object, disk.Place() + ".descriptor");
    // Starting from the current identity keeps what the file omits; for each of the four texts
    // null clears it, a text replaces it and anything else is refused.
    StorageIdentity identity = physical.Identity();
    for (auto [field, text] : {std::pair{"vendor", &identity.vendor}, std::pair{"product", &identity.product},
                               std::pair{"revision", &identity.revision}, std::pair{"serial", &identity.serial}}) {
        const json* value = descriptor.Raw(field);
        if (value == nullptr) continue;
        if (value->is_null()) {
            text->reset();
        } else if (value->is_string()) {
            *text = value->get<std::string>();
        } else {
            return descriptor.Fail(field, "must be a text or null");
        }
    }
    const StorageBus buses[] = {StorageBus::Ata, StorageBus::Sata, StorageBus::Scsi,
                                StorageBus::Usb, StorageBus::Ieee1394, StorageBus::Nvme};
    // The current bus's index is the default for Choice, so an absent "bus" keeps it.
    std::size_t bus = std::find(std::begin(buses), std::end(buses), identity.bus) - std::begin(buses);
    if (!descriptor.Choice("bus", {"ata", "sata", "scsi", "usb", "1394", "nvme"}, bus) || !descriptor.Done()) return false;
    identity.bus = buses[bus];
    physical.SetIdentity(identity);
    return true;
}

// One routine serves the three sector lists, adding through the member function it is given.
bool LoadSectorList(Fields& disk, const char* field, PhysicalDisk& physical, void (PhysicalDisk::*add)(std::uint64_t)) {
    const json* list = nullptr;
    if (!disk.List(field, list)) return false;
    if (list == nullptr) return true;
    const std::uint64_t sectors = physical.Media().SectorCount();
    for (const json& sector : *list) {
        // Each entry must be a whole number inside the media: a 100-sector disk takes 0 to 99.
        if (!WholeNumberIn(sector, 0, sectors - 1)) {
            return disk.Fail(field, "must list sector numbers from 0 to " + std::to_string(sectors - 1));
        }
        (physical.*add)(sector.get<std::uint64_t>());
    }
    return true;
}

// What a disk class layer has of its own: geometry, descriptor, worn sectors.
bool LoadDiskClassFields(Fields& disk, PhysicalDisk& physical) {
    // Geometry, descriptor, then the three lists, in that order; the first failure stops the rest.
    return LoadGeometry(disk, physical) && LoadDescriptor(disk, physical) &&
           LoadSectorList(disk, "unreadableSectors", physical, &PhysicalDisk::AddUnreadableSector) &&
           LoadSectorList(disk, "unwritableSectors", physical, &PhysicalDisk::AddUnwritableSector) &&
           LoadSectorList(disk, "refusedPositions", physical, &PhysicalDisk::AddRefusedPosition);
}

bool ClaimDrive(LoadContext& context, Fields& fields, const char* field, int drive) {
    // A drive number claimed twice is refused, and the message names the place that claimed it
    // first.
    if (const auto taken = context.drives.find(drive); taken != context.drives.end()) {
        return fields.Fail(field, "gives drive " + std::to_string(drive) + ", which " + taken->second + " gave already");
    }
    // The claim records this place and names the fields by the drive's PhysicalDrive path.
    context.drives[drive] = fields.Place();
    fields.Name("\\\\.\\PhysicalDrive" + std::to_string(drive));
    return true;
}

// The lowest number not yet claimed: with 0, 1 and 3 taken it gives 2; claims follow file order,
// so the result depends on what came before.
int FreeDrive(const LoadContext& context) {
    int drive = 0;
    while (context.drives.contains(drive)) ++drive;
    return drive;
}

// One to four hexadecimal digits in a text: "152D" gives 0x152D, which is 5421; null, a non-text
// or anything else gives nothing.
std::optional<std::uint16_t> HexId(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string text = value->get<std::string>();
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

bool LoadUsbDevice(Fields& disk, DiskPosition& position) {
    const json* object = nullptr;
    if (!disk.Object("usb", object)) return false;
    // Every disk behind a bus gets USB data, defaults included, even when the file has no "usb"
    // object.
    position.usb = UsbDeviceInfo{};
    if (object == nullptr) return true;
    Fields usb(disk.problems(), *object, disk.Place() + ".usb");
    for (auto [field, id] : {std::pair{"vendorId", &position.usb->vendorId}, std::pair{"productId", &position.usb->productId}}) {
        // A vendor or product id changes only when the file gives it.
        if (!usb.Has(field)) continue;
        const auto value = HexId(usb.Raw(field));
        if (!value) return usb.Fail(field, "must be a hexadecimal text of up to 4 digits, such as \"152D\"");
        *id = *value;
    }
    std::string serial;
    // The name defaults to the one already set, converted to UTF-8 so the file may replace it.
    std::string name = platform::WideToUtf8(position.usb->name);
    if (!usb.Text("serial", serial) || !usb.Text("name", name) || !usb.Done()) return false;
    // The serial is checked only after the rest of the object has passed.
    if (serial.find_first_of("\\&") != std::string::npos) return usb.Fail("serial", "must hold no \"\\\" or \"&\"");
    position.usb->serial = platform::Utf8ToWide(serial);
    position.usb->name = platform::Utf8ToWide(name);
    return true;
}

bool LoadControllerDisk(LoadContext& context, Fields& disk, StorageTopology::ControllerId controller,
                        ControllerKind kind) {
    // Without "drive" the disk takes the lowest free number; either way the number is claimed
    // before anything below it loads.
    int drive = FreeDrive(context);
    if (!disk.Number("drive", drive, 0, kMaxDriveNumber) || !ClaimDrive(context, disk, "drive", drive)) return false;
    DiskPosition position;
    // Path, target and lun are read only for IDE and SCSI controllers and keep their defaults when
    // absent.
    if (BehindBus(kind)) {
        if (!LoadUsbDevice(disk, position)) return false;
    } else if (!disk.Number("path", position.path) || !disk.Number("target", position.target) ||
               !disk.Number("lun", position.lun)) {
        return false;
    }
    // The lower layer is wrapped in a disk class layer, which then reads its own fields before
    // Done.
    auto lower = LoadBelow(context, disk, kind);
    if (lower == nullptr) return false;
    auto physical = std::make_shared<PhysicalDisk>(std::move(lower));
    if (!LoadDiskClassFields(disk, *physical) || !disk.Done()) return false;
    StorageTopology& storage = context.machine.storage();
    // Only a controller with a SCSI port is checked for two disks at the same path, target and
    // lun.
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

bool LoadController(LoadContext& context, Fields& fields) {
    std::size_t kindIndex = 0;
    // These kinds are in the same order as the names Choice is given, so the index picks the
    // matching kind.
    const ControllerKind kinds[] = {ControllerKind::Ide, ControllerKind::Scsi, ControllerKind::Usb, ControllerKind::Ieee1394};
    std::string name;
    std::string deviceId;
    std::string driverVersion = "10.0.19041.1";
    if (!fields.Required("kind") || !fields.Choice("kind", {"ide", "scsi", "usb", "1394"}, kindIndex) ||
        !fields.Required("name") || !fields.Text("name", name) || !fields.Required("deviceId") ||
        !fields.Text("deviceId", deviceId) || !fields.Text("driverVersion", driverVersion)) {
        return false;
    }
    // Problems in this controller are named by its quoted name.
    fields.Name("\"" + name + "\"");
    const ControllerKind kind = kinds[kindIndex];
    std::optional<std::uint8_t> port;
    std::string deviceName;
    bool linked = true;
    // "port", "deviceName" and "linked" are read only for IDE and SCSI controllers.
    if (!BehindBus(kind)) {
        if (fields.Has("port")) {
            std::uint8_t number = 0;
            if (!fields.Number("port", number)) return false;
            // An explicit port is compared with the ports claimed by earlier controllers and by
            // disks behind buses.
            if (const auto taken = context.ports.find(number); taken != context.ports.end()) {
                return fields.Fail("port", "gives port " + std::to_string(number) + ", which " + taken->second + " gave already");
            }
            port = number;
        }
        if (!fields.Text("deviceName", deviceName) || !fields.Boolean("linked", linked)) return false;
        // An empty device name is allowed; a given one must start with a backslash.
        if (!deviceName.empty() && deviceName[0] != '\\') {
            return fields.Fail("deviceName", "must be an NT device path such as \"\\Device\\Scsi\\SI31121\"");
        }
    }
    StorageTopology& storage = context.machine.storage();
    const auto controller = storage.AddController({kind, platform::Utf8ToWide(name), platform::Utf8ToWide(deviceId),
                                                   platform::Utf8ToWide(driverVersion)},
                                                  port, platform::Utf8ToWide(deviceName), linked);
    // The port's number is recorded whether the file gave it or storage chose it.
    if (const auto scsiPort = storage.Port(controller)) context.ports[scsiPort->Number()] = fields.Place();
    const json* list = nullptr;
    // Done runs on the controller's own fields before its disks, which are checked one by one
    // below.
    if (!fields.List("disks", list) || !fields.Done()) return false;
    auto disks = Elements(fields, "disks", list);
    if (!disks) return false;
    for (Fields& disk : *disks) {
        // The first disk that fails stops the controller and the whole load.
        if (!LoadControllerDisk(context, disk, controller, kind)) return false;
    }
    return true;
}

// The drive number of a short form's "\\.\PhysicalDriveN" path.
std::optional<int> ShortFormDrive(LoadContext& context, Fields& device, const std::string& path) {
    const std::string prefix = "\\\\.\\PhysicalDrive";
    // The digits follow a prefix matched ignoring ASCII case; four at most cap N at 9999.
    const std::string digits = path.size() > prefix.size() && platform::EqualsIgnoreAsciiCase(path.substr(0, prefix.size()), prefix)
                                   ? path.substr(prefix.size())
                                   : std::string();
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) {
        device.Fail("path", "must be \"\\\\.\\PhysicalDriveN\" with N from 0 to " + std::to_string(kMaxDriveNumber));
        return std::nullopt;
    }
    const int drive = std::stoi(digits);
    // A number any earlier device or disk holds is refused.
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
    if (kind == 0) {
        // "disk" needs a device path longer than "\\.\" and claims no drive number.
        if (!path.starts_with("\\\\.\\") || path.size() == 4) return device.Fail("path", "must be a device path \"\\\\.\\name\"");
        device.Name(path);
        auto disk = LoadSectors(context, device);
        if (disk == nullptr || !device.Done()) return false;
        machine.AddDevice(platform::Utf8ToWide(path), std::move(disk));
        return true;
    }
    // Every other kind claims its drive number before loading its layers.
    const auto drive = ShortFormDrive(context, device, path);
    if (!drive) return false;
    std::shared_ptr<PhysicalDisk> physical;
    if (kind == 1) {
        auto media = LoadSectors(context, device);
        if (media == nullptr) return false;
        physical = std::make_shared<PhysicalDisk>(std::move(media));
        // The product id is set only when the file gives one.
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
        auto drive = LoadAtaDrive(context, device);
        if (drive == nullptr) return false;
        auto ata = std::make_shared<AtaPhysicalDrive>(std::move(drive));
        if (!LoadAtaPortFields(device, ata->Port())) return false;
        physical = std::move(ata);
    } else {
        // The bridge family must be known before the drive is read.
        std::string familyName;
        if (!device.Required("bridge") || !device.Text("bridge", familyName)) return false;
        const auto family = BridgeFamilyByName(familyName);
        if (!family) return device.Fail("bridge", "names no bridge family known here: \"" + familyName + "\"");
        auto drive = LoadAtaDrive(context, device);
        if (drive == nullptr) return false;
        physical = std::make_shared<UsbAtaBridge>(*family, std::move(drive));
    }
    // Done follows all the reads of every kind.
    if (!device.Done()) return false;
    machine.AddDevice(platform::Utf8ToWide(path), std::move(physical));
    return true;
}

std::optional<wchar_t> VolumeLetter(Fields& volume) {
    std::string letter;
    if (!volume.Required("letter") || !volume.Text("letter", letter)) return std::nullopt;
    // "C", "c" and "c:" all give 'C'; any other length leaves '\0', which the range test refuses.
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    const char upper = letter.size() == 1 ? platform::AsciiToUpper(letter[0]) : '\0';
    if (upper < 'A' || upper > 'Z') {
        volume.Fail("letter", "must be a drive letter from A to Z");
        return std::nullopt;
    }
    return static_cast<wchar_t>(upper);
}

bool LoadVolume(LoadContext& context, Fields& volume, std::set<wchar_t>& letters) {
    const auto letter = VolumeLetter(volume);
    if (!letter) return false;
    // The set spans every volume of the file, so a second volume with the same letter is refused.
    if (!letters.insert(*letter).second) return volume.Fail("letter", "gives a letter that another volume has");
    volume.Name(std::string(1, static_cast<char>(*letter)) + ":");
    std::optional<platform::UINT> type;
    // Without "type" nothing is passed and storage decides the type.
    if (volume.Has("type")) {
        std::size_t index = 0;
        if (!volume.Choice("type", {"fixed", "removable", "cdrom", "remote", "ramdisk"}, index)) return false;
        const platform::UINT types[] = {platform::DRIVE_FIXED, platform::DRIVE_REMOVABLE, platform::DRIVE_CDROM,
                                        platform::DRIVE_REMOTE, platform::DRIVE_RAMDISK};
        type = types[index];
    }
    const json* list = nullptr;
    if (!volume.List("extents", list) || !volume.Done()) return false;
    auto extents = Elements(volume, "extents", list);
    if (!extents) return false;
    std::vector<DiskExtent> disks;
    for (Fields& extent : *extents) {
        int disk = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        // "disk" and "length" are required, a length of at least 1; "offset" defaults to 0.
        if (!extent.Required("disk") || !extent.Number("disk", disk, 0, kMaxDriveNumber) ||
            !extent.Number("offset", offset) || !extent.Required("length") ||
            !extent.Number<std::uint64_t>("length", length, 1) || !extent.Done()) {
            return false;
        }
        // The disk must already exist; Load reads controllers and devices before volumes.
        const auto physical = context.machine.storage().Disk(disk);
        if (physical == nullptr) return extent.Fail("disk", "names drive " + std::to_string(disk) + ", which the machine does not have");
        const std::uint64_t size = physical->Media().SizeInBytes();
        // Testing length against size − offset cannot overflow: on a 1000-byte disk, offset 900
        // with length 200 fails because 200 exceeds 100.
        if (offset > size || length > size - offset) {
            return extent.Fail("length", "runs past the end of drive " + std::to_string(disk) + " (" + std::to_string(size) + " bytes)");
        }
        disks.push_back({static_cast<DWORD>(disk), offset, length});
    }
    // Extents keep the order the file lists them in.
    context.machine.storage().AddVolume(*letter, std::move(disks), type);
    return true;
}

}  // namespace

bool LoadDevices(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("devices", list)) return false;
    auto devices = Elements(top, "devices", list);
    if (!devices) return false;
    for (Fields& device : *devices) {
        // The first device that fails stops the list and the load.
        if (!LoadShortForm(context, device)) return false;
    }
    return true;
}

bool LoadControllers(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("controllers", list)) return false;
    auto controllers = Elements(top, "controllers", list);
    if (!controllers) return false;
    for (Fields& controller : *controllers) {
        // Controllers load in file order, which fixes drive numbers left to FreeDrive and the
        // ports later controllers may claim.
        if (!LoadController(context, controller)) return false;
    }
    return true;
}

bool LoadVolumes(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("volumes", list)) return false;
    auto volumes = Elements(top, "volumes", list);
    if (!volumes) return false;
    // The letters set is shared by all volumes, so a repeated letter is caught.
    std::set<wchar_t> letters;
    for (Fields& volume : *volumes) {
        if (!LoadVolume(context, volume, letters)) return false;
    }
    return true;
}

}  // namespace sim::machine_file
