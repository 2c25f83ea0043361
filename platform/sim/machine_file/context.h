// What the parts of one machine-file load share.
#pragma once

#include <map>
#include <string>

#include "fields.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

namespace sim::machine_file {

struct LoadContext {
    Machine& machine;
    Problems& problems;
    const DataFileReader& readDataFile;
    std::map<int, std::string> drives;          // drive number: the place that made it
    std::map<std::uint8_t, std::string> ports;  // SCSI port number: the place that made it
};

// The parts of a machine file, in the order they load.
bool LoadControllers(LoadContext& context, Fields& top);
bool LoadDevices(LoadContext& context, Fields& top);
bool LoadVolumes(LoadContext& context, Fields& top);
bool LoadWmi(LoadContext& context, Fields& top);

}  // namespace sim::machine_file
