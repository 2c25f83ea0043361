// Machine files through the simulator's loader, and the machine it loads put to use. The input
// is the machine file's text, then, after a zero byte, the bytes of every data file it names.
// A file reads as at most as many of those bytes as the loader asks for, so that one set of
// bytes gives blocks of every size (an NVMe drive's 4096-byte identify and 512-byte log); a name
// that begins with "long" reads them all, and one that begins with "missing" names no file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/device.h"
#include "platform/text.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

namespace {

// The devices of a loaded machine: its physical drives, and the paths of the file's short forms,
// read as the loader reads them.
std::vector<std::wstring> DevicePaths(sim::Machine& machine, std::string_view text) {
    std::vector<std::wstring> paths;
    for (const auto& disk : machine.storage().Disks()) {
        paths.push_back(L"\\\\.\\PhysicalDrive" + std::to_wstring(disk.drive));
    }
    const nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
    if (description.is_object() && description.contains("devices")) {
        for (const nlohmann::json& device : description["devices"]) {
            paths.push_back(platform::Utf8ToWide(device.at("path").get<std::string>()));
        }
    }
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = input.substr(0, input.find('\0'));
    const std::vector<std::uint8_t> fileBytes(data + std::min(size, text.size() + 1), data + size);
    const sim::DataFileReader readDataFile = [&](std::string_view name, std::size_t limit) -> sim::DataFileRead {
        if (name.starts_with("missing")) return {{}, "is missing"};
        const std::size_t kept = std::min(fileBytes.size(), name.starts_with("long") ? limit + 1 : limit);
        return {{fileBytes.begin(), fileBytes.begin() + static_cast<std::ptrdiff_t>(kept)}, ""};
    };

    sim::Machine machine;
    const sim::MachineFileResult result = sim::LoadMachineJson(machine, text, readDataFile);
    FUZZ_CHECK(result.ok == result.error.empty());
    if (!result.ok) return 0;

    // Each device is there, and answers a read of its first sector through the platform,
    // whatever it makes of it; nothing stays open.
    sim::ScopedActiveMachine active(machine);
    for (const std::wstring& path : DevicePaths(machine, text)) {
        FUZZ_CHECK(machine.FindDevice(path) != nullptr);
        const platform::ScopedHandle device(platform::CreateFileW(path.c_str(), platform::GENERIC_READ,
                                                                  platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                                  platform::OPEN_EXISTING, 0));
        if (!device) continue;
        std::vector<std::uint8_t> sector(512);
        platform::DWORD done = 0;
        if (platform::ReadFile(device.get(), sector.data(), 512, &done)) FUZZ_CHECK(done <= 512);
    }
    FUZZ_CHECK(machine.handles().OpenCount() == 0);
    return 0;
}
