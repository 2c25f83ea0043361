// What one discovery carries from phase to phase and forgets when it ends.
#pragma once

#include "engine/discovery/physical_scan_rules.h"

namespace oculon {

struct DiscoveryRun {
    int amdRaidDriverVersion = 0;      // of the driver query; 92 keeps the CSMI scan from running
    bool flagRemovableTarget = false;  // a removable disk became a target: its letters count
    DriveLetterMasks letterMasks;
};

}  // namespace oculon
