// The running service: its entry, status reports, control handler, the wait for the stop
// event, and the user-interface thread whose hidden dialog runs a schedule check every five
// minutes.
#pragma once

#include "platform/hidden_dialog.h"
#include "platform/types.h"

namespace ersm {

inline constexpr char ServiceName[] = "ErsmScheduler";

// Dialog 101 of the program's resources, for both dialogs of the user-interface thread.
inline constexpr platform::WORD HiddenDialogId = 101;
inline constexpr platform::UINT_PTR ScheduleTimerId = 2;
inline constexpr platform::UINT SchedulePeriod = 300000;  // five minutes
inline constexpr platform::DWORD StartWaitHint = 3000;

// The entry of the service table; the arguments are not used.
void PLATFORM_STDCALL ServiceMain(platform::DWORD argumentCount, char** arguments);
void PLATFORM_STDCALL ServiceControlHandler(platform::DWORD control);
// Sets the state, exit code, wait hint, accepted controls and checkpoint, and reports them.
platform::BOOL ReportServiceStatus(platform::DWORD state, platform::DWORD exitCode, platform::DWORD waitHint);
// Runs the service until the stop event is signalled.
void RunService();
platform::DWORD PLATFORM_STDCALL UiThreadProc(void* parameter);
platform::INT_PTR PLATFORM_STDCALL HiddenDialogProc(platform::HWND dialog, platform::UINT message,
                                                    platform::WPARAM wParam, platform::LPARAM lParam);
// Ends the service's programs and lets the service's main thread go on to stop.
void StopScheduler();

}  // namespace ersm
