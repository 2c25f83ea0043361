// The RAID scans, not built yet: no RAID member is added.
#include "ata_smart.h"

namespace oculon {

using platform::BOOL;
using platform::FALSE;

BOOL CAtaSmart::AddDiskCsmi(int) { return FALSE; }
BOOL CAtaSmart::AddDiskMegaRaid(int) { return FALSE; }

}  // namespace oculon
