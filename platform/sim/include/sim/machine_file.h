// Machine files: a JSON description of a machine (Windows version, program path, clock,
// devices with their data files, registry values), for tests and for the demo machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace sim {

// Gives the bytes of a data file that a machine file names, or none when it is missing.
using DataFileReader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

struct MachineFileResult {
    bool ok = true;
    std::string error;  // what was wrong, for the person who wrote the file
};

// Loads the description into the machine. Data files are read through `readDataFile`.
MachineFileResult LoadMachineJson(Machine& machine, std::string_view json,
                                  const DataFileReader& readDataFile);

// Loads a machine file; its data files are named relative to its folder.
MachineFileResult LoadMachineFile(Machine& machine, const std::filesystem::path& file);

}  // namespace sim
