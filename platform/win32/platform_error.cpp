/*
 * Passes the calling thread's last-error value to and from Windows unchanged.
 */
#include "platform/types.h"

#include <windows.h>

namespace platform {

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD error) { ::SetLastError(error); }

}  // namespace platform
