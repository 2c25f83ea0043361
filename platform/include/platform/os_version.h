// The Windows version as GetVersionExA reports it. Since Windows 8.1 a program whose manifest
// does not declare the newer system is told 6.2.
#pragma once

#include "platform/types.h"

namespace platform {

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// dwOSVersionInfoSize must be set to the structure's size.
BOOL GetVersionExA(OSVERSIONINFOA* versionInfo);

}  // namespace platform
