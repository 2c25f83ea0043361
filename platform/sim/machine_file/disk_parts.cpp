/*
 * Builds what lies below a disk's class layer from its "below" object and reads the class layer's
 * own fields. LoadBelow reads "kind", looks it up in kLowerKinds and calls that loader, which
 * checks the controller kind, reads drive blocks or sector bytes through the context's data file
 * reader and returns a layer; Done then refuses any field the loader left unasked.
 * LoadDiskClassFields applies geometry, descriptor and sector lists to a PhysicalDisk already
 * built around that layer. ClaimDrive and FreeDrive share context.drives, which maps each taken
 * drive number to the place that took it.
 */
#include "disk_parts.h"

#include <algorithm>
#include <bit>

#include "sim/devices/ata_bridge_layer.h"
#include "sim/devices/nvme_layer.h"
#include "sim/devices/usb_nvme_bridge.h"

namespace sim::machine_file {
namespace {

// Bounds "sectors" below so that sectors * sectorSize never exceeds 2^63 - 1; with 512-byte
// sectors the most is 2^54 - 1 sectors.
constexpr std::uint64_t kMaxDiskBytes = (std::uint64_t{1} << 63) - 1;  // positions are signed 64-bit
// Cap on the bytes an image may supply, whatever the disk's size.
constexpr std::size_t kMaxImageBytes = 64 * 1024 * 1024;

// One data file, read no further than `limit` bytes and one more.
std::optional<std::vector<std::uint8_t>> ReadDataFile(LoadContext& context, Fields& fields, const char* field,
                                                      const std::string& name, std::size_t limit) {
    // The reader returns up to limit + 1 bytes, so a result longer than limit shows the file was
    // too long without reading all of it.
    DataFileRead read = context.readDataFile(name, limit);
    if (!read.problem.empty()) {
        fields.Fail(field, "names the data file \"" + name + "\", which " + read.problem);
        return std::nullopt;
    }
    return std::move(read.bytes);
}

// A block of a drive from a data file of exactly its size; a block no file names stays zero.
template <std::size_t Size>
bool LoadBlock(LoadContext& context, Fields& fields, const char* field, std::array<std::uint8_t, Size>& block,
               const std::string& name) {
    // With the extra byte, a file longer than Size comes back as Size + 1 bytes and fails the
    // check below just as a short one does.
    const auto bytes = ReadDataFile(context, fields, field, name, Size);
    if (!bytes) return false;
    if (bytes->size() != Size) {
        return fields.Fail(field, "names the data file \"" + name + "\", which is not " + std::to_string(Size) + " bytes long");
    }
    std::copy(bytes->begin(), bytes->end(), block.begin());
    return true;
}

template <std::size_t Size>
bool LoadBlock(LoadContext& context, Fields& fields, const char* field, std::array<std::uint8_t, Size>& block) {
    std::string name;
    // A failed Text has recorded a problem, so this returns false; an absent or empty name returns
    // true and leaves the block as it is.
    if (!fields.Text(field, name) || name.empty()) return !context.problems.Failed();
    return LoadBlock(context, fields, field, block, name);
}

}  // namespace

// The sectors of a disk: "sectors", "sectorSize", "image".
std::shared_ptr<DiskImage> LoadSectors(LoadContext& context, Fields& fields) {
    DWORD sectorSize = DiskImage::kDefaultSectorSize;
    std::uint64_t sectors = 0;
    std::string image;
    // sectorSize defaults to DiskImage::kDefaultSectorSize and must lie from 512 to 65536.
    if (!fields.Number<DWORD>("sectorSize", sectorSize, 512, 65536) || !fields.Text("image", image)) return nullptr;
    // The range alone lets 1000 through; this refuses it, while 4096 passes.
    if (!std::has_single_bit(sectorSize)) {
        fields.Fail("sectorSize", "must be a power of two from 512 to 65536");
        return nullptr;
    }
    // Taken before Number, because Number leaves sectors at 0 when the field is absent and
    // presence must be known.
    const bool sized = fields.Has("sectors");
    if (!fields.Number<std::uint64_t>("sectors", sectors, 1, kMaxDiskBytes / sectorSize)) return nullptr;
    if (!sized && image.empty()) {
        fields.Fail("sectors", "is missing (without an image file it gives the disk's size)");
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    if (!image.empty()) {
        // A sized disk reads no more than it holds: 100 sectors of 512 bytes give a limit of
        // 51200, and a 51201-byte file comes back 51201 bytes long and is refused below. The
        // product cannot overflow thanks to the bound on "sectors".
        const std::size_t limit = sized ? static_cast<std::size_t>(std::min<std::uint64_t>(sectors * sectorSize, kMaxImageBytes))
                                        : kMaxImageBytes;
        auto read = ReadDataFile(context, fields, "image", image, limit);
        if (!read) return nullptr;
        if (read->size() > limit) {
            fields.Fail("image", sized ? "names a data file larger than the disk" : "names a data file larger than 64 MiB");
            return nullptr;
        }
        // Without "sectors" the image alone gives the size, so an empty image would leave a
        // zero-sector disk.
        if (read->empty() && !sized) {
            fields.Fail("image", "names an empty data file, which gives the disk no size");
            return nullptr;
        }
        bytes = std::move(*read);
        // Rounds up to whole sectors: 1000 bytes at 512 bytes a sector give (1000 + 511) / 512 =
        // 2.
        if (!sized) sectors = (bytes.size() + sectorSize - 1) / sectorSize;
    }
    auto disk = std::make_shared<DiskImage>(sectors, sectorSize);
    // The image bytes go to offset 0; without an image this writes nothing.
    disk->SetBytes(0, bytes);
    return disk;
}

// The drive fields of "ata" and "bridge".
std::shared_ptr<AtaDrive> LoadAtaDrive(LoadContext& context, Fields& fields) {
    AtaDrive::Blocks blocks;
    bool smartEnabled = true;
    bool asleep = false;
    const json* answersAt = nullptr;
    // Only "identify" is required; "smart" and "thresholds" may be left out.
    if (!fields.Required("identify") || !LoadBlock(context, fields, "identify", blocks.identify) ||
        !LoadBlock(context, fields, "smart", blocks.smartData) ||
        !LoadBlock(context, fields, "thresholds", blocks.thresholds) || !fields.Boolean("smartEnabled", smartEnabled) ||
        !fields.Boolean("asleep", asleep) || !fields.List("answersAt", answersAt)) {
        return nullptr;
    }
    auto drive = std::make_shared<AtaDrive>(blocks);
    drive->SetSmartEnabled(smartEnabled);
    drive->SetAsleep(asleep);
    // Only a given "answersAt" calls SetAnswersAt: an empty list sets both false, a repeated entry
    // is harmless, and any other value, strings or not, fails with its JSON text.
    if (answersAt != nullptr) {
        bool first = false;
        bool second = false;
        for (const json& position : *answersAt) {
            if (position == "A0") {
                first = true;
            } else if (position == "B0") {
                second = true;
            } else {
                fields.Fail("answersAt", "takes \"A0\" and \"B0\", not " + position.dump());
                return nullptr;
            }
        }
        drive->SetAnswersAt(first, second);
    }
    return drive;
}

// Both default to true when their fields are left out.
bool LoadAtaPortFields(Fields& fields, AtaPortLayer& port) {
    bool passThrough = true;
    bool prediction = true;
    if (!fields.Boolean("ataPassThrough", passThrough) || !fields.Boolean("failurePrediction", prediction)) return false;
    port.SetAtaPassThroughSupported(passThrough);
    port.SetPublishesFailurePrediction(prediction);
    return true;
}

bool BehindBus(ControllerKind kind) { return kind == ControllerKind::Usb || kind == ControllerKind::Ieee1394; }

namespace {

std::shared_ptr<DiskLowerLayer> LoadAtaBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    if (BehindBus(kind)) {
        fields.Fail("kind", "is \"ata\", an ATA port, but a drive behind a USB or 1394 controller stands behind a \"bridge\"");
        return nullptr;
    }
    std::size_t bus = 0;
    // An absent "bus" leaves index 0, which is SATA.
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
    // An unknown family name gives an empty result and fails with the name in the message.
    const auto family = BridgeFamilyByName(familyName);
    if (!family) {
        fields.Fail("family", "names no bridge family known here: \"" + familyName + "\"");
        return nullptr;
    }
    auto drive = LoadAtaDrive(context, fields);
    if (drive == nullptr) return nullptr;
    // The bridge's bus follows the controller: USB for USB, 1394 otherwise, since only these two
    // reach here.
    return std::make_shared<AtaBridgeLayer>(*family, std::move(drive),
                                            kind == ControllerKind::Usb ? StorageBus::Usb : StorageBus::Ieee1394);
}

// The drive fields of "nvme" and "nvme-bridge": "controller" (Identify Controller, 4096 bytes)
// and "healthLog" (512 bytes), both required, since every NVMe drive has both, and
// "namespaces" (Identify Namespace blocks of namespaces 1, 2, ...).
std::shared_ptr<NvmeDrive> LoadNvmeDrive(LoadContext& context, Fields& fields) {
    NvmeDrive::Data data;
    const json* namespaces = nullptr;
    if (!fields.Required("controller") || !LoadBlock(context, fields, "controller", data.controller) ||
        !fields.Required("healthLog") || !LoadBlock(context, fields, "healthLog", data.healthLog) ||
        !fields.List("namespaces", namespaces)) {
        return nullptr;
    }
    if (namespaces != nullptr) {
        for (const json& name : *namespaces) {
            if (!name.is_string()) {
                fields.Fail("namespaces", "must list the data files of the namespaces");
                return nullptr;
            }
            // emplace_back appends the block before it is filled, so namespaces keep the list's
            // order; on a failure the whole NvmeDrive data is discarded.
            if (!LoadBlock(context, fields, "namespaces", data.namespaces.emplace_back(), name.get<std::string>())) {
                return nullptr;
            }
        }
    }
    return std::make_shared<NvmeDrive>(std::move(data));
}

std::shared_ptr<DiskLowerLayer> LoadNvmeBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    // Only a SCSI controller takes an "nvme" drive.
    if (kind != ControllerKind::Scsi) {
        fields.Fail("kind", "is \"nvme\", a drive of the NVMe driver, which sits on a SCSI controller");
        return nullptr;
    }
    bool protocolQuery = true;
    if (!fields.Boolean("protocolQuery", protocolQuery)) return nullptr;
    auto drive = LoadNvmeDrive(context, fields);
    if (drive == nullptr) return nullptr;
    // Read from the drive before the drive is moved into the layer, which would leave the pointer
    // empty.
    auto media = NvmeMedia(*drive);
    auto layer = std::make_shared<NvmeLayer>(std::move(drive), std::move(media));
    layer->SetProtocolQuerySupported(protocolQuery);
    return layer;
}

std::shared_ptr<DiskLowerLayer> LoadNvmeBridgeBelow(LoadContext& context, Fields& fields, ControllerKind kind) {
    // Only a USB controller takes an "nvme-bridge".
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

// A plain sector image fits under any controller kind, so the kind goes unused.
std::shared_ptr<DiskLowerLayer> LoadSectorsBelow(LoadContext& context, Fields& fields, ControllerKind) {
    auto media = LoadSectors(context, fields);
    if (media == nullptr) return nullptr;
    return std::make_shared<MediaLayer>(std::move(media));
}

// What may lie below a disk class layer; a new kind of device joins this table.
struct LowerKind {
    // The name that "kind" in "below" must give to choose this entry.
    std::string_view name;
    // Builds the layer from the "below" fields and the controller's kind; returns null after
    // recording a problem.
    std::shared_ptr<DiskLowerLayer> (*load)(LoadContext&, Fields&, ControllerKind);
};
// The order here is the order of the names offered to Choice, so the chosen index selects the
// loader directly.
constexpr LowerKind kLowerKinds[] = {
    {"ata", &LoadAtaBelow},
    {"bridge", &LoadBridgeBelow},
    {"nvme", &LoadNvmeBelow},
    {"nvme-bridge", &LoadNvmeBridgeBelow},
    {"sectors", &LoadSectorsBelow},
};

}  // namespace

std::shared_ptr<DiskLowerLayer> LoadBelow(LoadContext& context, Fields& disk, ControllerKind kind) {
    const json* object = nullptr;
    if (!disk.Required("below") || !disk.Object("below", object)) return nullptr;
    // The "below" object gets its own Fields, placed under the disk, as in
    // controllers[0].disks[1].below.
    Fields below(context.problems, *object, disk.Place() + ".below");
    std::vector<std::string_view> names;
    for (const LowerKind& lower : kLowerKinds) names.push_back(lower.name);
    std::size_t index = 0;
    if (!below.Required("kind") || !below.Choice("kind", names, index)) return nullptr;
    auto layer = kLowerKinds[index].load(context, below, kind);
    // Done on "below" runs after the loader, so any field the chosen kind did not read is refused.
    if (layer == nullptr || !below.Done()) return nullptr;
    return layer;
}

bool LoadGeometry(Fields& disk, PhysicalDisk& physical) {
    const json* object = nullptr;
    if (!disk.Object("geometry", object)) return false;
    if (object == nullptr) return true;
    Fields geometry(disk.problems(), *object, disk.Place() + ".geometry");
    // Starts from the disk's current geometry, so each field left out keeps its value; cylinders
    // must not be negative.
    PhysicalDisk::Geometry values = physical.GetGeometry();
    if (!geometry.Number<std::int64_t>("cylinders", values.cylinders, 0) ||
        !geometry.Number("tracksPerCylinder", values.tracksPerCylinder) ||
        !geometry.Number("sectorsPerTrack", values.sectorsPerTrack) ||
        !geometry.Number("bytesPerSector", values.bytesPerSector)) {
        return false;
    }
    // Raw marks "mediaType" as asked; a number goes through Number for its range check, any other
    // non-string fails.
    if (const json* mediaType = geometry.Raw("mediaType")) {
        if (*mediaType == "fixed") {
            values.mediaType = PhysicalDisk::kFixedMedia;
        } else if (*mediaType == "removable") {
            values.mediaType = PhysicalDisk::kRemovableMedia;
        } else if (!mediaType->is_number()) {
            return geometry.Fail("mediaType", "must be \"fixed\", \"removable\" or a MEDIA_TYPE number");
        } else if (!geometry.Number("mediaType", values.mediaType)) {
            return false;
        }
    }
    if (!geometry.Done()) return false;
    physical.SetGeometry(values);
    return true;
}

namespace {

bool LoadDescriptor(Fields& disk, PhysicalDisk& physical) {
    const json* object = nullptr;
    if (!disk.Object("descriptor", object)) return false;
    if (object == nullptr) return true;
    Fields descriptor(disk.problems(), *object, disk.Place() + ".descriptor");
    // Each text field: absent keeps the current value, null clears it, a string replaces it.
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
    // The position of the current bus is the starting index, which Choice leaves unchanged when
    // "bus" is absent.
    std::size_t bus = std::find(std::begin(buses), std::end(buses), identity.bus) - std::begin(buses);
    if (!descriptor.Choice("bus", {"ata", "sata", "scsi", "usb", "1394", "nvme"}, bus) || !descriptor.Done()) return false;
    identity.bus = buses[bus];
    physical.SetIdentity(identity);
    return true;
}

}  // namespace

// Each listed sector is passed to the given PhysicalDisk member; with 1000 sectors only 0 to 999
// are accepted, and the first bad entry stops the list.
bool LoadSectorList(Fields& disk, const char* field, PhysicalDisk& physical, void (PhysicalDisk::*add)(std::uint64_t)) {
    const json* list = nullptr;
    if (!disk.List(field, list)) return false;
    if (list == nullptr) return true;
    const std::uint64_t sectors = physical.Media().SectorCount();
    for (const json& sector : *list) {
        if (!WholeNumberIn(sector, 0, sectors - 1)) {
            return disk.Fail(field, "must list sector numbers from 0 to " + std::to_string(sectors - 1));
        }
        (physical.*add)(sector.get<std::uint64_t>());
    }
    return true;
}

// What a disk class layer has of its own: geometry, descriptor, worn sectors.
bool LoadDiskClassFields(Fields& disk, PhysicalDisk& physical) {
    // Evaluated left to right, so the first failing part ends the load and later parts are not
    // read.
    return LoadGeometry(disk, physical) && LoadDescriptor(disk, physical) &&
           LoadSectorList(disk, "unreadableSectors", physical, &PhysicalDisk::AddUnreadableSector) &&
           LoadSectorList(disk, "unwritableSectors", physical, &PhysicalDisk::AddUnwritableSector) &&
           LoadSectorList(disk, "refusedPositions", physical, &PhysicalDisk::AddRefusedPosition);
}

// Records the claiming place, then renames the Fields' place after the drive so later messages
// about this disk name it.
bool ClaimDrive(LoadContext& context, Fields& fields, const char* field, int drive) {
    if (const auto taken = context.drives.find(drive); taken != context.drives.end()) {
        return fields.Fail(field, "gives drive " + std::to_string(drive) + ", which " + taken->second + " gave already");
    }
    context.drives[drive] = fields.Place();
    fields.Name("\\\\.\\PhysicalDrive" + std::to_string(drive));
    return true;
}

// The lowest number not yet taken: with drives 0, 1 and 3 taken it gives 2.
int FreeDrive(const LoadContext& context) {
    int drive = 0;
    while (context.drives.contains(drive)) ++drive;
    return drive;
}

}  // namespace sim::machine_file
