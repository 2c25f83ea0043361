// Events and waits on objects (events, processes, threads).
#pragma once

#include "platform/security_attributes.h"
#include "platform/types.h"

namespace platform {

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// An unnamed event (a name is not supported). A manual-reset event stays signalled until it
// is reset; an auto-reset one releases one wait and resets itself.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 when the object is signalled, WAIT_TIMEOUT after the time-out (INFINITE: none),
// WAIT_FAILED with the last error for a handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

}  // namespace platform
