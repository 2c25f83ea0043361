// Requests that a SCSI port driver answers for a device of its own: the device's address
// (port, bus, target and logical unit), with the system's layout byte for byte.
//
// Translation units that also include <windows.h> must include this header first.
#pragma once

#include <cstddef>

#include "platform/storage_ioctl.h"

namespace platform {

inline constexpr DWORD IOCTL_SCSI_BASE = 0x00000004;
inline constexpr DWORD IOCTL_SCSI_GET_ADDRESS = CTL_CODE(IOCTL_SCSI_BASE, 0x0406, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_SCSI_GET_ADDRESS == 0x00041018u);

struct SCSI_ADDRESS {
    DWORD Length;     // of the structure: 8
    BYTE PortNumber;  // n of "\\.\Scsin:"
    BYTE PathId;      // the bus
    BYTE TargetId;
    BYTE Lun;
};
static_assert(sizeof(SCSI_ADDRESS) == 8);
static_assert(offsetof(SCSI_ADDRESS, Length) == 0);
static_assert(offsetof(SCSI_ADDRESS, PortNumber) == 4);
static_assert(offsetof(SCSI_ADDRESS, PathId) == 5);
static_assert(offsetof(SCSI_ADDRESS, TargetId) == 6);
static_assert(offsetof(SCSI_ADDRESS, Lun) == 7);

}  // namespace platform
