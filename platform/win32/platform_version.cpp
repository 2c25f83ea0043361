/*
 * Forwards version-condition checks to Windows, copying this layer's structure into a native one
 * first.
 */
#include "platform/version.h"

#include <cstring>

#include <windows.h>

namespace platform {

static_assert(sizeof(::OSVERSIONINFOEXW) == sizeof(platform::OSVERSIONINFOEXW));

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
    return ::VerSetConditionMask(conditionMask, typeMask, condition);
}

BOOL VerifyVersionInfoW(platform::OSVERSIONINFOEXW* versionInfo, DWORD typeMask, ULONGLONG conditionMask) {
    // A null pointer passes straight through to Windows.
    if (versionInfo == nullptr) return ::VerifyVersionInfoW(nullptr, typeMask, conditionMask);
    ::OSVERSIONINFOEXW native;
    // The size check above guarantees that the copy fills the native structure exactly.
    std::memcpy(&native, versionInfo, sizeof(native));
    return ::VerifyVersionInfoW(&native, typeMask, conditionMask);
}

}  // namespace platform
