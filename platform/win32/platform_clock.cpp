/*
 * Clock calls passed straight to the Windows functions of the same names.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

DWORD GetTickCount() { return ::GetTickCount(); }
void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform
