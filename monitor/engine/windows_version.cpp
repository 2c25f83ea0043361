/*
 * Asks the system whether it is at least a given major version, minor version and service pack,
 * with each field tested greater-or-equal through one condition mask.
 */
#include "engine/windows_version.h"

#include "platform/version.h"

namespace oculon {

bool IsWindowsVersionOrGreater(std::uint16_t majorVersion, std::uint16_t minorVersion,
                               std::uint16_t servicePackMajor) {
    using namespace platform;
    OSVERSIONINFOEXW version{};
    // VerifyVersionInfoW needs the structure's size filled in.
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = majorVersion;
    version.dwMinorVersion = minorVersion;
    version.wServicePackMajor = servicePackMajor;

    ULONGLONG conditions = 0;
    conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    // FALSE covers both a running version below the one asked for and a failed check, and both
    // give false here.
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              conditions) != FALSE;
}

}  // namespace oculon
