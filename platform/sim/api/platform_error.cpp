#include "platform/types.h"

namespace platform {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

// Keeps one last error code per thread; the simulated calls set it on failure and callers read it
// back with GetLastError.
DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

}  // namespace platform
