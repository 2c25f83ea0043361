// The version test against the simulated machine's Windows version.
#include "platform/version.h"
#include "sim/machine.h"

namespace platform {
namespace {

// Each version type has a 3-bit condition field in the mask.
constexpr int kBitsPerCondition = 3;

// Returns the position of the highest set bit. Example: 0x1 gives 0, 0x4 gives 2 and 0x20 gives 5.
// Zero also gives 0.
int TypeIndex(DWORD typeBit) {
    int index = 0;
    while (typeBit > 1) {
        typeBit >>= 1;
        ++index;
    }
    return index;
}

BYTE ConditionOf(ULONGLONG conditionMask, DWORD typeBit) {
    // Example: type bit 0x4 has index 2, so its condition sits in mask bits 6 to 8.
    return static_cast<BYTE>((conditionMask >> (TypeIndex(typeBit) * kBitsPerCondition)) & 7);
}

// An unknown condition value never holds.
bool Compare(DWORD actual, DWORD wanted, BYTE condition) {
    switch (condition) {
        case VER_EQUAL: return actual == wanted;
        case VER_GREATER: return actual > wanted;
        case VER_GREATER_EQUAL: return actual >= wanted;
        case VER_LESS: return actual < wanted;
        case VER_LESS_EQUAL: return actual <= wanted;
        default: return false;
    }
}

}  // namespace

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
    // One type per call, the most significant when several bits are given; the condition is
    // added to the mask, not replaced.
    condition &= 7;
    // A zero type mask or a zero condition leaves the mask unchanged.
    if (typeMask == 0 || condition == 0) return conditionMask;
    for (DWORD bit = 0x80; bit != 0; bit >>= 1) {
        // The condition is ORed in, so setting the same type twice combines the two conditions'
        // bits. With typeMask 0x3, only bit 0x2 is set.
        if ((typeMask & bit) != 0) return conditionMask | (ULONGLONG{condition} << (TypeIndex(bit) * kBitsPerCondition));
    }
    return conditionMask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, DWORD typeMask, ULONGLONG conditionMask) {
    // An empty type mask or an empty condition mask is rejected with ERROR_INVALID_PARAMETER.
    if (versionInfo == nullptr || versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW) ||
        typeMask == 0 || conditionMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const sim::WindowsVersion& running = sim::ActiveMachine().version();

    // Major version, minor version and service pack compare as one number, most significant
    // part first: the first part that differs decides, with that part's condition.
    struct Part {
        DWORD bit;
        DWORD actual;
        DWORD wanted;
    };
    const Part parts[] = {
        {VER_MAJORVERSION, running.major, versionInfo->dwMajorVersion},
        {VER_MINORVERSION, running.minor, versionInfo->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, running.servicePackMajor, versionInfo->wServicePackMajor},
        {VER_SERVICEPACKMINOR, running.servicePackMinor, versionInfo->wServicePackMinor},
    };
    bool holds = true;
    bool decided = false;
    for (const Part& part : parts) {
        // Types not in the mask are skipped, and so is every part after the deciding one.
        if ((typeMask & part.bit) == 0 || decided) continue;
        const BYTE condition = ConditionOf(conditionMask, part.bit);
        // Example: running 10.0 and wanting a major version of at least 6, the majors differ and
        // 10 >= 6 decides true, so the minor version is never checked. Equal parts decide only
        // when their condition fails on equality, for instance VER_GREATER.
        if (part.actual != part.wanted) {
            holds = Compare(part.actual, part.wanted, condition);
            decided = true;
        } else if (!Compare(part.actual, part.wanted, condition)) {
            holds = false;
            decided = true;
        }
    }
    // The build and the platform are tested on their own, each only while everything so far holds.
    if (holds && (typeMask & VER_BUILDNUMBER) != 0) {
        holds = Compare(running.build, versionInfo->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
    }
    if (holds && (typeMask & VER_PLATFORMID) != 0) {
        constexpr DWORD kWin32Nt = 2;
        holds = Compare(kWin32Nt, versionInfo->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
    }
    // Any unmet condition reports ERROR_OLD_WIN_VERSION.
    if (!holds) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform
