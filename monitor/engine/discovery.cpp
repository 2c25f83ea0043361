// Discovery: one call of Init rebuilds the drive list of the machine.
#include "ata_smart.h"

namespace oculon {

void CAtaSmart::Init(int, int, int, int, int, int) {
    FlagExtendedSearch = 0;
    WmiAvailable = 0;
    FlagSamsungFirmwareCheck = 0;
    HasNvidiaController = 0;
    HasMarvellController = 0;
    vars.clear();
    ExternalDisks.clear();
    ControllerMap.clear();
    BlackIdeControllers.clear();
    BlackScsiControllers.clear();
    SiliconImageControllers.clear();
    UaspControllers.clear();
    SiliconImageTypes.clear();
    BlackPhysicalDrives.clear();
}

}  // namespace oculon
