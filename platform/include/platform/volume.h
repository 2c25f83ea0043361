// Volumes and DOS device names: the type of the drive behind a root path, and the names that
// "\\.\name" opens, defined, looked up and removed as DefineDosDevice and QueryDosDevice do.
//
// Translation units that also include <windows.h> must include this header first: the Windows
// headers define these constants as macros.
#pragma once

#include "platform/types.h"

namespace platform {

// Drive types.
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// The type of the drive whose root is `rootPath` ("X:\"); DRIVE_NO_ROOT_DIR when no volume is
// mounted there.
UINT GetDriveTypeW(const wchar_t* rootPath);

// DefineDosDevice flags.
inline constexpr DWORD DDD_RAW_TARGET_PATH = 0x00000001u;
inline constexpr DWORD DDD_REMOVE_DEFINITION = 0x00000002u;
inline constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x00000004u;

// Pushes a definition of a DOS device name, or with DDD_REMOVE_DEFINITION takes one away:
// without a target the most recent one, with a target the most recent one that the target
// begins (with DDD_EXACT_MATCH_ON_REMOVE: equals). The target is a device path such as
// "\Device\Scsi\SI31121" with DDD_RAW_TARGET_PATH, else a DOS path.
BOOL DefineDosDeviceW(DWORD flags, const wchar_t* deviceName, const wchar_t* targetPath);

// The definitions of the DOS device name, the one in force first, each ended by a zero and the
// list by one more; the count of characters stored, or 0 and the last error
// (ERROR_FILE_NOT_FOUND for a name with no definition, ERROR_INSUFFICIENT_BUFFER).
DWORD QueryDosDeviceW(const wchar_t* deviceName, wchar_t* targetPath, DWORD maxCharacters);

}  // namespace platform
