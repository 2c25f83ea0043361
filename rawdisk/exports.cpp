/*
 * Exposes the C, stdcall entry points for drive scanning and raw sector transfers, each passing
 * straight to the trackio functions.
 */
#include "rawdisk/trackio.h"

#include "rawdisk/geometry_record.h"
#include "rawdisk/sector_transfer.h"

extern "C" {

platform::LONG PLATFORM_STDCALL getDiskConnected() { return trackio::ScanDiskGeometry(); }

platform::BOOL PLATFORM_STDCALL readPhysicalDisk(const char* devicePath, platform::LONG firstSector,
                                                 platform::LONG count, void* buffer) {
    // The trackio functions take the count before the first sector, the reverse of this export's
    // order.
    return trackio::ReadSectors(devicePath, count, firstSector, buffer);
}

platform::BOOL PLATFORM_STDCALL writePhysicalDisk(const char* devicePath, platform::DWORD firstSectorLow,
                                                  platform::DWORD firstSectorHigh, platform::LONG count,
                                                  const void* buffer) {
    // The write export's first sector arrives as two 32-bit halves, for example high 1 and low 5
    // giving sector 4294967301.
    const auto first = static_cast<platform::LONGLONG>((static_cast<platform::ULONGLONG>(firstSectorHigh) << 32) |
                                                       firstSectorLow);
    return trackio::WriteSectors(devicePath, count, first, buffer);
}

}
