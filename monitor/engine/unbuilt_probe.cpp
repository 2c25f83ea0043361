// The probe of one drive and the RAID scans, not built yet: no candidate is added.
#include "ata_smart.h"
#include "physical_drive_transport.h"

namespace oculon {

using platform::BOOL;
using platform::FALSE;

BOOL CAtaSmart::GetDiskInfo(int, int, int, int, int, int, int, int, BOOL, BOOL, std::wstring, BOOL) { return FALSE; }
BOOL CAtaSmart::AddDiskCsmi(int) { return FALSE; }
BOOL CAtaSmart::AddDiskMegaRaid(int) { return FALSE; }
void WakeUp(int) {}

}  // namespace oculon
