// The drive letters of discovery: which letters' volumes lie on which disk, and the letters of
// each drive in its record.
#pragma once

#include "engine/ata_smart.h"
#include "engine/discovery/physical_scan_rules.h"

namespace oculon {

// Fills the masks from the disk extents of the volume of each fixed letter A to Z, and of each
// removable letter from C on when `removableLetters` is set.
void FindDriveLetters(DriveLetterMasks& masks, bool removableLetters);

// Gives each record with a drive number the letters of its disk; RAID members get none.
void GiveDriveLetters(CAtaSmart& smart, const DriveLetterMasks& masks);

}  // namespace oculon
