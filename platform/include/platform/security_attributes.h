// The security attributes that creation calls take; the system passes none.
#pragma once

#include "platform/types.h"

namespace platform {

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

}  // namespace platform
