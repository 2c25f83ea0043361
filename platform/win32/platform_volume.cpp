/*
 * Forwards drive-type and DOS device-name calls to Windows unchanged.
 */
#include "platform/volume.h"

#include <windows.h>

namespace platform {

UINT GetDriveTypeW(const wchar_t* rootPath) { return ::GetDriveTypeW(rootPath); }

BOOL DefineDosDeviceW(DWORD flags, const wchar_t* deviceName, const wchar_t* targetPath) {
    return ::DefineDosDeviceW(flags, deviceName, targetPath);
}

// targetPath receives null-terminated names followed by an extra null; the return counts the
// characters stored.
DWORD QueryDosDeviceW(const wchar_t* deviceName, wchar_t* targetPath, DWORD maxCharacters) {
    return ::QueryDosDeviceW(deviceName, targetPath, maxCharacters);
}

}  // namespace platform
