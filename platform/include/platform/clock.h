// Tick count and sleep.
#pragma once

#include "platform/types.h"

namespace platform {

// Milliseconds since the system started, wrapping after about 49.7 days.
DWORD GetTickCount();

void Sleep(DWORD milliseconds);

}  // namespace platform
