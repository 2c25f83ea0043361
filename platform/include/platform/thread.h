// Threads of the running program.
#pragma once

#include <cstddef>

#include "platform/security_attributes.h"
#include "platform/types.h"

namespace platform {

using LPTHREAD_START_ROUTINE = DWORD(PLATFORM_STDCALL*)(void* parameter);

// Starts a thread (stack size 0: the default); its handle is signalled when it ends.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);

}  // namespace platform
