// The simulated machine's Windows, and the kind of program that runs on it.
#pragma once

#include "platform/types.h"

namespace sim {

struct WindowsVersion {
    platform::DWORD major = 10;
    platform::DWORD minor = 0;
    platform::DWORD build = 19045;
    platform::WORD servicePackMajor = 0;
    platform::WORD servicePackMinor = 0;
    bool is64Bit = true;
    // The running program: 32-bit as shipped; the Wine test programs are 64-bit.
    bool programIs64Bit = false;

    // A 32-bit program on 64-bit Windows, which has a registry view of its own.
    bool RunsUnderWow64() const { return is64Bit && !programIs64Bit; }
};

}  // namespace sim
