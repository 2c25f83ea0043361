// Volume control requests: the disk extents of a volume, with the system's answer layout byte
// for byte (the same on 32- and 64-bit Windows).
//
// Translation units that also include <windows.h> must include this header first.
#pragma once

#include <cstddef>

#include "platform/storage_ioctl.h"

namespace platform {

inline constexpr DWORD IOCTL_VOLUME_BASE = 0x00000056;
inline constexpr DWORD IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS =
    CTL_CODE(IOCTL_VOLUME_BASE, 0, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS == 0x00560000u);

struct DISK_EXTENT {
    DWORD DiskNumber;          // n of "\\.\PhysicalDriven"
    LONGLONG StartingOffset;   // bytes from the start of the disk (LARGE_INTEGER)
    LONGLONG ExtentLength;     // bytes
};
static_assert(sizeof(DISK_EXTENT) == 24);
static_assert(offsetof(DISK_EXTENT, DiskNumber) == 0);
static_assert(offsetof(DISK_EXTENT, StartingOffset) == 8);
static_assert(offsetof(DISK_EXTENT, ExtentLength) == 16);

// The answer holds as many extents as its buffer has room for: a buffer of
// VolumeDiskExtentsSize(n) bytes takes n of them.
struct VOLUME_DISK_EXTENTS {
    DWORD NumberOfDiskExtents;
    DISK_EXTENT Extents[1];
};
static_assert(sizeof(VOLUME_DISK_EXTENTS) == 32);
static_assert(offsetof(VOLUME_DISK_EXTENTS, Extents) == 8);

constexpr DWORD VolumeDiskExtentsSize(DWORD extents) {
    return static_cast<DWORD>(offsetof(VOLUME_DISK_EXTENTS, Extents) + extents * sizeof(DISK_EXTENT));
}
static_assert(VolumeDiskExtentsSize(4) == 104);

}  // namespace platform
