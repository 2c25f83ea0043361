// The volumes of a machine file over its drives.
#include <set>

#include "disk_parts.h"
#include "platform/text.h"
#include "platform/volume.h"

namespace sim::machine_file {
namespace {

// Accepts a bare letter or a letter with a colon, in either case, and returns it in upper case:
// "d:" loses its colon, becomes "d" and then 'D'. Text of any other length maps to '\0', so it
// fails the range check below with the same message as "5".
std::optional<wchar_t> VolumeLetter(Fields& volume) {
    std::string letter;
    if (!volume.Required("letter") || !volume.Text("letter", letter)) return std::nullopt;
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    const char upper = letter.size() == 1 ? platform::AsciiToUpper(letter[0]) : '\0';
    if (upper < 'A' || upper > 'Z') {
        volume.Fail("letter", "must be a drive letter from A to Z");
        return std::nullopt;
    }
    return static_cast<wchar_t>(upper);
}

// The letters set is shared by every volume in the list. Letters are compared after normalizing,
// so "c" and "C:" count as the same letter.
bool LoadVolume(LoadContext& context, Fields& volume, std::set<wchar_t>& letters) {
    const auto letter = VolumeLetter(volume);
    if (!letter) return false;
    if (!letters.insert(*letter).second) return volume.Fail("letter", "gives a letter that another volume has");
    volume.Name(std::string(1, static_cast<char>(*letter)) + ":");
    std::optional<platform::UINT> type;
    if (volume.Has("type")) {
        std::size_t index = 0;
        // The index from Choice selects from the types array below, so both lists must keep the
        // same order.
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
        // A disk number from 0 to kMaxDriveNumber and a length are required. The offset is
        // optional and stays 0 when absent. The length must be at least 1.
        if (!extent.Required("disk") || !extent.Number("disk", disk, 0, kMaxDriveNumber) ||
            !extent.Number("offset", offset) || !extent.Required("length") ||
            !extent.Number<std::uint64_t>("length", length, 1) || !extent.Done()) {
            return false;
        }
        const auto physical = context.machine.storage().Disk(disk);
        if (physical == nullptr) return extent.Fail("disk", "names drive " + std::to_string(disk) + ", which the machine does not have");
        const std::uint64_t size = physical->Media().SizeInBytes();
        // Comparing length with size - offset, instead of offset + length with size, cannot
        // overflow. With a size of 1000 and an offset of 900, a length of 200 fails because 200 >
        // 100.
        if (offset > size || length > size - offset) {
            return extent.Fail("length", "runs past the end of drive " + std::to_string(disk) + " (" + std::to_string(size) + " bytes)");
        }
        disks.push_back({static_cast<DWORD>(disk), offset, length});
    }
    // The volume reaches storage only after every extent has passed. The type stays empty when
    // "type" was absent.
    context.machine.storage().AddVolume(*letter, std::move(disks), type);
    return true;
}

}  // namespace

// Stops at the first failing volume. Volumes loaded before it have already been added to storage.
bool LoadVolumes(LoadContext& context, Fields& top) {
    const json* list = nullptr;
    if (!top.List("volumes", list)) return false;
    auto volumes = Elements(top, "volumes", list);
    if (!volumes) return false;
    std::set<wchar_t> letters;
    for (Fields& volume : *volumes) {
        if (!LoadVolume(context, volume, letters)) return false;
    }
    return true;
}

}  // namespace sim::machine_file
