/*
 * Forwards event, wait and thread-creation calls to Windows, passing security attributes and the
 * start routine by reinterpret cast.
 */
#include "platform/sync.h"
#include "platform/thread.h"

#include <windows.h>

namespace platform {

HANDLE CreateEventA(platform::SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name) {
    return ::CreateEventA(reinterpret_cast<::LPSECURITY_ATTRIBUTES>(attributes), manualReset, initialState, name);
}

BOOL SetEvent(HANDLE event) { return ::SetEvent(event); }
BOOL ResetEvent(HANDLE event) { return ::ResetEvent(event); }

// Returns WAIT_OBJECT_0 when the object is signaled, or WAIT_TIMEOUT when the time runs out.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) { return ::WaitForSingleObject(object, milliseconds); }

HANDLE CreateThread(platform::SECURITY_ATTRIBUTES* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId) {
    ::DWORD id = 0;
    // The thread ID goes into a local so that a null threadId is tolerated; the caller must close
    // the returned handle.
    const HANDLE thread = ::CreateThread(reinterpret_cast<::LPSECURITY_ATTRIBUTES>(attributes), stackSize,
                                         reinterpret_cast<::LPTHREAD_START_ROUTINE>(start), parameter, creationFlags, &id);
    if (threadId != nullptr) *threadId = id;
    return thread;
}

}  // namespace platform
