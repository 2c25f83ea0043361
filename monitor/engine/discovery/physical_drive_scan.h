// The last stretch of discovery, which runs with or without WMI: the physical drives 0 to 55
// that WMI did not deliver, and the SCSI ports of the extended search.
#pragma once

#include "engine/ata_smart.h"

namespace oculon {

// Probes each physical drive 0 to 55 with fixed media that has no record yet and is not
// black-listed, and corrects the byte order of its texts where its model shows it.
void ScanPhysicalDrives(CAtaSmart& smart);

// Probes the targets 0 to 7 of SCSI ports 0 to 15; only the extended search asks for it.
void ScanScsiPorts(CAtaSmart& smart);

}  // namespace oculon
