/*
 * Forwards the version query, relying on the size check to show that both structure layouts match.
 */
#include "platform/os_version.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(::OSVERSIONINFOA) == sizeof(platform::OSVERSIONINFOA));

BOOL GetVersionExA(platform::OSVERSIONINFOA* versionInfo) {
    return ::GetVersionExA(reinterpret_cast<::LPOSVERSIONINFOA>(versionInfo));
}

}  // namespace platform
