// The exports of Trackio.dll. In the 32-bit DLL they are stdcall functions exported by their
// decorated names: _getDiskConnected@0, _readPhysicalDisk@16, _writePhysicalDisk@20.
#pragma once

#include "platform/types.h"

extern "C" {

// Records drives 0 to 9 in the registry; see trackio::ScanDiskGeometry.
platform::LONG PLATFORM_STDCALL getDiskConnected();

// Reads `count` sectors from `firstSector` (signed, so at most 2^31 - 1) into `buffer`.
platform::BOOL PLATFORM_STDCALL readPhysicalDisk(const char* devicePath, platform::LONG firstSector,
                                                 platform::LONG count, void* buffer);

// Writes `count` sectors from `buffer`, from the 64-bit sector number given in two halves.
platform::BOOL PLATFORM_STDCALL writePhysicalDisk(const char* devicePath, platform::DWORD firstSectorLow,
                                                  platform::DWORD firstSectorHigh, platform::LONG count,
                                                  const void* buffer);
}
