// Transports that this build does not carry yet: every request fails, so a drive behind them
// is not found.
#include "ata_smart.h"

namespace oculon {

using platform::BOOL;
using platform::FALSE;

BOOL CAtaSmart::SendPassThroughMegaRaid(int, BYTE, BYTE*, const BYTE*) { return FALSE; }
BOOL CAtaSmart::GetSmartAttributeMegaRaid(int, int, ATA_SMART_INFO&) { return FALSE; }

}  // namespace oculon
