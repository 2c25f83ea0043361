// The middle stretch of discovery: every fixed drive spun up, the RAID scans, and the disks of
// Win32_DiskDrive probed one by one and their records corrected with what WMI knows of them.
#pragma once

#include "engine/ata_smart.h"
#include "engine/discovery/discovery_run.h"
#include "platform/wmi.h"

namespace oculon {

// One sector read from each fixed physical drive 0 to 55.
void WakeUpFixedDrives();

// The CSMI scan of SCSI ports 0 to 15 (not behind the AMD RAID driver 9.2) and the MegaRAID
// scan when its switch is on.
void ScanRaidControllers(CAtaSmart& smart, int amdRaidDriverVersion);

// The loop over the disks of Win32_DiskDrive; what the class library throws is contained, for
// one disk or for the whole loop.
void EnumerateWmiDiskDrives(CAtaSmart& smart, platform::WmiServices& services, DiscoveryRun& run);

}  // namespace oculon
