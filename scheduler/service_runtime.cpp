#include "service_runtime.h"

#include "platform/device.h"
#include "platform/file_access.h"
#include "platform/module.h"
#include "platform/service_dispatcher.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "process_state.h"
#include "program_start.h"

namespace ersm {
namespace {

using namespace platform;

BOOL ReportLocked(DWORD state, DWORD exitCode, DWORD waitHint) {
    ServiceStatus.dwCurrentState = state;
    ServiceStatus.dwWin32ExitCode = exitCode;
    ServiceStatus.dwWaitHint = waitHint;
    ServiceStatus.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
    ServiceStatus.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : CheckPoint++;
    return SetServiceStatus(StatusHandle, &ServiceStatus);
}

}  // namespace

BOOL ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
    std::lock_guard lock(StatusLock);
    return ReportLocked(state, exitCode, waitHint);
}

void PLATFORM_STDCALL ServiceMain(DWORD, char**) {
    const SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerA(ServiceName, ServiceControlHandler);
    {
        std::lock_guard lock(StatusLock);
        StatusHandle = handle;
        ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        ServiceStatus.dwServiceSpecificExitCode = 0;
    }
    if (!ReportServiceStatus(SERVICE_START_PENDING, 0, StartWaitHint) && handle != nullptr) {
        // A service reported stopped does not come back to run.
        ReportServiceStatus(SERVICE_STOPPED, 0, 0);
        return;
    }
    RunService();
    if (handle != nullptr) ReportServiceStatus(SERVICE_STOPPED, 0, 0);
}

void RunService() {
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        std::lock_guard lock(ProgramLock);
        StopEvent = event;
    }
    if (ReportServiceStatus(SERVICE_RUNNING, 0, 0)) {
        // Nobody waits for the thread: its handle is not kept while the service runs.
        const HANDLE thread = CreateThread(nullptr, 0, UiThreadProc, nullptr, 0, nullptr);
        if (thread != nullptr) CloseHandle(thread);
        WaitForSingleObject(event, INFINITE);
    }
    {
        std::lock_guard lock(ProgramLock);
        StopEvent = nullptr;
    }
    if (event != nullptr) CloseHandle(event);
}

void PLATFORM_STDCALL ServiceControlHandler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP) {
        ReportServiceStatus(SERVICE_STOP_PENDING, 0, 0);
        StopScheduler();
        return;
    }
    // Any other control re-reports the state, which advances the checkpoint of a pending one.
    std::lock_guard lock(StatusLock);
    ReportLocked(ServiceStatus.dwCurrentState, 0, 0);
}

void StopScheduler() {
    std::lock_guard lock(ProgramLock);
    Stopping = true;
    if (StillRunning(AgentProcess.information.hProcess)) TerminateProcess(AgentProcess.information.hProcess, 1);
    if (StillRunning(WipeToolProcess.information.hProcess)) TerminateProcess(WipeToolProcess.information.hProcess, 1);
    if (StopEvent != nullptr) SetEvent(StopEvent);
}

DWORD PLATFORM_STDCALL UiThreadProc(void*) {
    const HMODULE instance = GetModuleHandleA(nullptr);
    // The owner stays invisible: its template is not WS_VISIBLE. The service never ends the
    // modal dialog; the thread lives until the process ends.
    const HWND owner = CreateDialogParamA(instance, MAKEINTRESOURCEA(HiddenDialogId), nullptr, nullptr, 0);
    DialogBoxParamA(instance, MAKEINTRESOURCEA(HiddenDialogId), owner, HiddenDialogProc, 0);
    return 0;
}

INT_PTR PLATFORM_STDCALL HiddenDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(dialog, ScheduleTimerId, SchedulePeriod, nullptr);
            break;
        case WM_PAINT:
            // The dialog manager shows the modal dialog as its loop starts; its first paint hides it.
            ShowWindow(dialog, SW_HIDE);
            break;
        case WM_TIMER: {
            if (wParam != ScheduleTimerId || Stopping) break;
            KillTimer(dialog, ScheduleTimerId);
            ShowWindow(dialog, SW_HIDE);
            char agentPath[MAX_PATH];
            if (FormProgramPath(AgentFileName, agentPath) && _access(agentPath, 0) == 0) {
                RunScheduleCheck(agentPath, CheckSchedule);
            }
            SetTimer(dialog, ScheduleTimerId, SchedulePeriod, nullptr);
            break;
        }
        default:
            break;
    }
    return FALSE;
}

}  // namespace ersm
