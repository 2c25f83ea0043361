// The vendor's miniport driver of an IDE or SCSI controller in a machine file.
#pragma once

#include "context.h"
#include "sim/devices/scsi_port.h"

namespace sim::machine_file {

// "miniport": the personality of the controller's port, when the file gives one.
bool LoadMiniport(LoadContext& context, Fields& controller, ScsiPort& port);

}  // namespace sim::machine_file
