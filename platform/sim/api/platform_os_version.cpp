/*
 * Fills the ANSI version structure from the simulated machine's version: major, minor and build,
 * the NT platform id, and "Service Pack n" when there is one. The caller must set
 * dwOSVersionInfoSize to this exact structure's size, or the call fails.
 */
#include <cstring>

#include "platform/os_version.h"
#include "sim/machine.h"

namespace platform {

BOOL GetVersionExA(OSVERSIONINFOA* versionInfo) {
    if (versionInfo == nullptr || versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const sim::WindowsVersion& version = sim::ActiveMachine().version();
    versionInfo->dwMajorVersion = version.major;
    versionInfo->dwMinorVersion = version.minor;
    versionInfo->dwBuildNumber = version.build;
    versionInfo->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    // Without a service pack the string stays empty.
    std::memset(versionInfo->szCSDVersion, 0, sizeof(versionInfo->szCSDVersion));
    if (version.servicePackMajor > 0) {
        std::snprintf(versionInfo->szCSDVersion, sizeof(versionInfo->szCSDVersion), "Service Pack %u",
                      static_cast<unsigned>(version.servicePackMajor));
    }
    return TRUE;
}

}  // namespace platform
