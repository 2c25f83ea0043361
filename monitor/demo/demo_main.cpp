// The monitor on the host: starts the simulated machine (the demo machine embedded in the
// program, or a machine file given with --machine) and then runs the program on it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "private_folder_guard.h"
#include "stale_private_folders.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

namespace {

constexpr const char* kUsage =
    "usage: Oculon [--machine FILE]\n"
    "  Runs the monitor on a simulated machine: the embedded demo machine, or the one that\n"
    "  the machine file describes (its data files are named relative to its folder).\n";

std::string_view AsText(std::span<const unsigned char> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// The embedded machine names its data files by their paths below monitor/demo/; each is
// embedded as a resource of type "DEMO:<path>".
sim::MachineFileResult LoadDemoMachine(sim::Machine& machine) {
    const auto description = platform::LoadResourceData(L"MACHINE", 1);
    if (description.empty()) return {false, "the program carries no demo machine"};
    const sim::DataFileReader readDataFile = [](std::string_view name, std::size_t limit) -> sim::DataFileRead {
        const auto data = platform::LoadResourceData((L"DEMO:" + platform::Utf8ToWide(name)).c_str(), 1);
        if (data.empty()) return {{}, "the program does not carry"};
        return {std::vector<std::uint8_t>(data.begin(), data.begin() + std::min(data.size(), limit + 1)), {}};
    };
    return sim::LoadMachineJson(machine, AsText(description), readDataFile, "the demo machine");
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> machineFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--machine" && i + 1 < argc) {
            machineFile = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    sim::Machine machine;
    const demo::PrivateFolderGuard guard(machine.files().Root());
    if (const auto self = demo::IdentityOf(::getpid())) demo::MarkPrivateFolder(machine.files().Root(), *self);
    demo::RemoveStalePrivateFolders(machine.files().Root());
    const sim::MachineFileResult loaded = machineFile ? sim::LoadMachineFile(machine, *machineFile) : LoadDemoMachine(machine);
    if (!loaded.ok) {
        std::fprintf(stderr, "Oculon: %s\n", loaded.error.c_str());
        return 1;
    }
    sim::ScopedActiveMachine active(machine);
    return platform::AfxWinMain();
}
