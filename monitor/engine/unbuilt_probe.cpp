// The MegaRAID scan, not built yet: no MegaRAID disk is added.
#include "ata_smart.h"

namespace oculon {

platform::BOOL CAtaSmart::AddDiskMegaRaid(int) { return platform::FALSE; }

}  // namespace oculon
