#include "sim/machine_file.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "platform/text.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/disk_image.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/usb_ata_bridge.h"

namespace sim {
namespace {

using nlohmann::json;

struct LoadContext {
    Machine& machine;
    const DataFileReader& readDataFile;
    std::string error;

    bool Fail(std::string message) {
        error = std::move(message);
        return false;
    }
};

std::wstring WideString(const json& value) { return platform::Utf8ToWide(value.get<std::string>()); }

// A whole number that the type holds. A fraction, a number out of the type's range or a value
// of another kind is a mistake in the file, not a number to convert.
template <typename Integer>
std::optional<Integer> WholeNumber(const json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (std::in_range<Integer>(number)) return static_cast<Integer>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (std::in_range<Integer>(number)) return static_cast<Integer>(number);
    }
    return std::nullopt;
}

template <typename Integer>
std::string WholeNumberError(const char* field) {
    return std::string(field) + " must be a whole number from " +
           std::to_string(std::numeric_limits<Integer>::min()) + " to " +
           std::to_string(std::numeric_limits<Integer>::max());
}

// The object's field as a whole number, when the field is there; otherwise value keeps its
// default.
template <typename Integer>
bool ReadNumber(LoadContext& context, const json& object, const char* field, Integer& value) {
    if (!object.contains(field)) return true;
    const auto number = WholeNumber<Integer>(object[field]);
    if (!number) return context.Fail(WholeNumberError<Integer>(field));
    value = *number;
    return true;
}

// A list of sector numbers, when the field is there.
bool ReadSectors(LoadContext& context, const json& object, const char* field, std::vector<std::uint64_t>& sectors) {
    if (!object.contains(field)) return true;
    const json& list = object[field];
    if (!list.is_array()) return context.Fail(std::string(field) + " must be a list of sector numbers");
    for (const json& entry : list) {
        const auto sector = WholeNumber<std::uint64_t>(entry);
        if (!sector) return context.Fail(WholeNumberError<std::uint64_t>(field));
        sectors.push_back(*sector);
    }
    return true;
}

// The media of a disk device: "sectors", "sectorSize" (512 when left out) and "image", a data
// file whose bytes fill the disk from sector 0; "sectors" may be left out when an image gives
// the size. Its bytes must lie within the reach of a signed 64-bit position, as on Windows.
std::shared_ptr<DiskImage> LoadMedia(LoadContext& context, const json& device) {
    DWORD sectorSize = DiskImage::kDefaultSectorSize;
    if (!ReadNumber(context, device, "sectorSize", sectorSize)) return nullptr;
    if (sectorSize == 0) {
        context.Fail("disk: sectorSize must not be 0");
        return nullptr;
    }
    std::vector<std::uint8_t> image;
    if (device.contains("image")) {
        const auto bytes = context.readDataFile(device["image"].get<std::string>());
        if (!bytes) {
            context.Fail("disk: image file not found: " + device["image"].get<std::string>());
            return nullptr;
        }
        image = *bytes;
    }
    std::uint64_t sectors = (image.size() + sectorSize - 1) / sectorSize;
    if (!ReadNumber(context, device, "sectors", sectors)) return nullptr;
    if (sectors > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / sectorSize) {
        context.Fail("disk: more bytes than a 64-bit position reaches");
        return nullptr;
    }
    auto disk = std::make_shared<DiskImage>(sectors, sectorSize);
    disk->SetBytes(0, image);
    return disk;
}

// {"kind": "disk", "path": "\\\\.\\PhysicalDrive0", "sectors": 2048, "image": "file"}: an
// image that answers no control request.
bool LoadDisk(LoadContext& context, const json& device) {
    auto disk = LoadMedia(context, device);
    if (disk == nullptr) return false;
    context.machine.AddDevice(WideString(device.at("path")), std::move(disk));
    return true;
}

// {"kind": "physical-disk", the media fields of "disk",
//  "geometry": {"cylinders": 4096, "mediaType": "fixed" | "removable" | 12,
//               "tracksPerCylinder": 255, "sectorsPerTrack": 63, "bytesPerSector": 512},
//  "productId": "text", "unreadableSectors": [7], "unwritableSectors": [8],
//  "refusedPositions": [9]}: a drive behind the disk driver. Geometry fields left out keep the
// values derived from the size; without "productId" the descriptor has none.
bool LoadPhysicalDisk(LoadContext& context, const json& device) {
    auto media = LoadMedia(context, device);
    if (media == nullptr) return false;
    auto disk = std::make_shared<PhysicalDisk>(std::move(media));
    if (device.contains("geometry")) {
        const json& geometry = device["geometry"];
        if (!geometry.is_object()) return context.Fail("physical-disk: geometry must be an object");
        PhysicalDisk::Geometry values = disk->GetGeometry();
        if (!ReadNumber(context, geometry, "cylinders", values.cylinders) ||
            !ReadNumber(context, geometry, "tracksPerCylinder", values.tracksPerCylinder) ||
            !ReadNumber(context, geometry, "sectorsPerTrack", values.sectorsPerTrack) ||
            !ReadNumber(context, geometry, "bytesPerSector", values.bytesPerSector)) {
            return false;
        }
        if (geometry.contains("mediaType")) {
            const json& mediaType = geometry["mediaType"];
            const auto number = WholeNumber<std::int32_t>(mediaType);
            if (mediaType == "fixed") {
                values.mediaType = PhysicalDisk::kFixedMedia;
            } else if (mediaType == "removable") {
                values.mediaType = PhysicalDisk::kRemovableMedia;
            } else if (number) {
                values.mediaType = *number;
            } else {
                return context.Fail("physical-disk: mediaType must be \"fixed\", \"removable\" or a 32-bit number");
            }
        }
        disk->SetGeometry(values);
    }
    if (device.contains("productId")) disk->SetProductId(device["productId"].get<std::string>());
    std::vector<std::uint64_t> unreadable, unwritable, refused;
    if (!ReadSectors(context, device, "unreadableSectors", unreadable) ||
        !ReadSectors(context, device, "unwritableSectors", unwritable) ||
        !ReadSectors(context, device, "refusedPositions", refused)) {
        return false;
    }
    for (const std::uint64_t sector : unreadable) disk->AddUnreadableSector(sector);
    for (const std::uint64_t sector : unwritable) disk->AddUnwritableSector(sector);
    for (const std::uint64_t sector : refused) disk->AddRefusedPosition(sector);
    context.machine.AddDevice(WideString(device.at("path")), std::move(disk));
    return true;
}

// One 512-byte block of a drive from a data file; a block the file does not name stays zero.
bool LoadBlock(LoadContext& context, const json& device, const char* field, AtaBlock& block) {
    if (!device.contains(field)) return true;
    const std::string name = device[field].get<std::string>();
    const auto bytes = context.readDataFile(name);
    if (!bytes) return context.Fail(std::string(field) + " file not found: " + name);
    if (bytes->size() != block.size()) return context.Fail(std::string(field) + " file is not 512 bytes: " + name);
    std::copy(bytes->begin(), bytes->end(), block.begin());
    return true;
}

// The drive part of "ata-disk" and "usb-ata-disk": "identify", "smart" and "thresholds" name
// the files of its blocks (identify is required); "smartEnabled" (true), "answersAt" (["A0"],
// or "B0", or both) and "asleep" (false) set its state.
std::shared_ptr<AtaDrive> LoadAtaDrive(LoadContext& context, const json& device) {
    if (!device.contains("identify")) {
        context.Fail("ATA drive without identify file");
        return nullptr;
    }
    AtaDrive::Blocks blocks;
    if (!LoadBlock(context, device, "identify", blocks.identify) ||
        !LoadBlock(context, device, "smart", blocks.smartData) ||
        !LoadBlock(context, device, "thresholds", blocks.thresholds)) {
        return nullptr;
    }
    auto drive = std::make_shared<AtaDrive>(blocks);
    drive->SetSmartEnabled(device.value("smartEnabled", true));
    drive->SetAsleep(device.value("asleep", false));
    if (device.contains("answersAt")) {
        bool first = false;
        bool second = false;
        for (const json& position : device["answersAt"]) {
            const std::string name = position.get<std::string>();
            if (name == "A0") {
                first = true;
            } else if (name == "B0") {
                second = true;
            } else {
                context.Fail("answersAt takes \"A0\" and \"B0\", not " + name);
                return nullptr;
            }
        }
        drive->SetAnswersAt(first, second);
    }
    return drive;
}

// {"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", ...drive fields}: an internal drive
// behind the disk driver; "ataPassThrough": false gives a driver with only the SMART requests.
bool LoadAtaDisk(LoadContext& context, const json& device) {
    auto drive = LoadAtaDrive(context, device);
    if (drive == nullptr) return false;
    auto disk = std::make_shared<AtaPhysicalDrive>(std::move(drive));
    disk->SetAtaPassThroughSupported(device.value("ataPassThrough", true));
    context.machine.AddDevice(WideString(device.at("path")), std::move(disk));
    return true;
}

// {"kind": "usb-ata-disk", "bridge": "sat", "path": ..., ...drive fields}: a drive behind a USB
// bridge of one family.
bool LoadUsbAtaDisk(LoadContext& context, const json& device) {
    const std::string bridgeName = device.at("bridge").get<std::string>();
    const auto family = BridgeFamilyByName(bridgeName);
    if (!family) return context.Fail("unknown bridge family: " + bridgeName);
    auto drive = LoadAtaDrive(context, device);
    if (drive == nullptr) return false;
    context.machine.AddDevice(WideString(device.at("path")), std::make_shared<UsbAtaBridge>(*family, std::move(drive)));
    return true;
}

struct DeviceKind {
    const char* name;
    bool (*load)(LoadContext&, const json&);
};

constexpr DeviceKind kDeviceKinds[] = {
    {"disk", &LoadDisk},
    {"physical-disk", &LoadPhysicalDisk},
    {"ata-disk", &LoadAtaDisk},
    {"usb-ata-disk", &LoadUsbAtaDisk},
};

bool LoadWindows(LoadContext& context, const json& windows) {
    if (!windows.is_object()) return context.Fail("windows must be an object");
    WindowsVersion& version = context.machine.version();
    if (!ReadNumber(context, windows, "major", version.major) || !ReadNumber(context, windows, "minor", version.minor) ||
        !ReadNumber(context, windows, "build", version.build) ||
        !ReadNumber(context, windows, "servicePack", version.servicePackMajor) ||
        !ReadNumber(context, windows, "servicePackMinor", version.servicePackMinor)) {
        return false;
    }
    version.is64Bit = windows.value("is64Bit", version.is64Bit);
    version.programIs64Bit = windows.value("programIs64Bit", version.programIs64Bit);
    return true;
}

// [{"key": "HKEY_CLASSES_ROOT\\Name", "view": "64" | "32" (optional), "values": {"Name": "text"}}]
bool LoadRegistry(LoadContext& context, const json& keys) {
    if (!keys.is_array()) return context.Fail("registry must be an array");
    for (const json& key : keys) {
        const std::string view = key.value("view", std::string());
        RegistryView registryView = RegistryView::Default;
        if (view == "64") {
            registryView = RegistryView::Bits64;
        } else if (view == "32") {
            registryView = RegistryView::Bits32;
        } else if (!view.empty()) {
            return context.Fail("registry: view must be \"32\" or \"64\"");
        }
        const std::string path = key.at("key").get<std::string>();
        const json values = key.value("values", json::object());
        for (const auto& [name, text] : values.items()) {
            context.machine.registry().SetString(path, name, text.get<std::string>(), registryView);
        }
    }
    return true;
}

bool LoadDevices(LoadContext& context, const json& devices) {
    if (!devices.is_array()) return context.Fail("devices must be an array");
    for (const json& device : devices) {
        const std::string kind = device.at("kind").get<std::string>();
        const DeviceKind* found = nullptr;
        for (const DeviceKind& candidate : kDeviceKinds) {
            if (kind == candidate.name) found = &candidate;
        }
        if (found == nullptr) return context.Fail("unknown device kind: " + kind);
        if (!found->load(context, device)) return false;
    }
    return true;
}

}  // namespace

MachineFileResult LoadMachineJson(Machine& machine, std::string_view text, const DataFileReader& readDataFile) {
    LoadContext context{machine, readDataFile, {}};
    try {
        const json description = json::parse(text);
        if (!description.is_object()) return {false, "a machine file holds one object"};
        if (description.contains("windows") && !LoadWindows(context, description["windows"])) {
            return {false, context.error};
        }
        if (description.contains("program")) machine.SetModulePath(WideString(description["program"]));
        if (description.contains("tickCount")) {
            std::uint64_t tickCount = 0;
            if (!ReadNumber(context, description, "tickCount", tickCount)) return {false, context.error};
            machine.clock().Set(tickCount);
        }
        if (description.contains("devices") && !LoadDevices(context, description["devices"])) {
            return {false, context.error};
        }
        if (description.contains("registry") && !LoadRegistry(context, description["registry"])) {
            return {false, context.error};
        }
    } catch (const json::exception& error) {
        return {false, error.what()};
    }
    return {};
}

MachineFileResult LoadMachineFile(Machine& machine, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {false, "cannot read " + file.string()};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::filesystem::path folder = file.parent_path();
    const DataFileReader readDataFile = [folder](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        std::ifstream data(folder / std::string(name), std::ios::binary);
        if (!data) return std::nullopt;
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>()};
    };
    return LoadMachineJson(machine, text, readDataFile);
}

}  // namespace sim
