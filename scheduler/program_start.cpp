#include "program_start.h"

#include <string>

#include "fixed_text.h"
#include "platform/device.h"
#include "platform/file_access.h"
#include "platform/module.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/sync.h"

namespace ersm {
namespace {

using namespace platform;

using ActiveConsoleSessionQuery = DWORD(PLATFORM_STDCALL*)();

// The session of the user at the console, where Windows 6 keeps services apart from it.
bool ActiveConsoleSession(DWORD* session) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version) || version.dwMajorVersion != 6) return false;
    const HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (kernel == nullptr) return false;
    const auto query = reinterpret_cast<ActiveConsoleSessionQuery>(GetProcAddress(kernel, "WTSGetActiveConsoleSessionId"));
    if (query != nullptr) *session = query();
    FreeLibrary(kernel);
    return query != nullptr;
}

// The program under the service's own account, on the desktop of the session. A token call
// that fails makes the start fail.
BOOL StartAsUserInSession(const char* path, char* commandLine, DWORD session, ProcessRecord& record) {
    HANDLE handle = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &handle);
    const ScopedHandle token(handle);
    handle = nullptr;
    DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityAnonymous, TokenPrimary, &handle);
    const ScopedHandle primary(handle);
    SetTokenInformation(primary.get(), TokenSessionId, &session, sizeof(session));
    return CreateProcessAsUserA(primary.get(), path, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                                nullptr, nullptr, &record.startup, &record.information);
}

}  // namespace

bool StillRunning(HANDLE process) {
    DWORD exitCode = 0;
    return process != nullptr && GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
}

bool FormProgramPath(const char* fileName, char (&path)[MAX_PATH]) {
    std::string joined(TextOf(InstallFolder));
    joined += '\\';
    joined += fileName;
    return CopyText(path, joined);
}

BOOL StartInConsoleSession(const char* path, const char* commandLine, ProcessRecord& record) {
    record = {};
    record.startup.cb = sizeof(STARTUPINFOA);
    // The call may write to the command line, so it gets a copy of its own.
    char command[MAX_PATH] = {};
    if (!CopyText(command, commandLine)) return FALSE;
    BOOL started = FALSE;
    DWORD session = 0;
    if (ActiveConsoleSession(&session)) started = StartAsUserInSession(path, command, session, record);
    if (!started) {
        CopyText(command, commandLine);
        record.information = {};
        started = CreateProcessA(path, command, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                                 &record.startup, &record.information);
    }
    if (!started) {
        record.information = {};
        return FALSE;
    }
    CloseHandle(record.information.hThread);
    record.information.hThread = nullptr;
    return TRUE;
}

void RunAgentAndWait(const char* agentPath, const char* commandLine) {
    ProcessRecord record;
    if (!StartInConsoleSession(agentPath, commandLine, record)) return;
    const ScopedHandle agent(record.information.hProcess);
    WaitForSingleObject(agent.get(), INFINITE);
    DWORD unusedExitCode = 0;
    GetExitCodeProcess(agent.get(), &unusedExitCode);
}

void LaunchWipeTool(const char* toolPath, const char* commandLine) {
    std::lock_guard lock(ProgramLock);
    if (StillRunning(WipeToolProcess.information.hProcess)) return;
    if (WipeToolProcess.information.hProcess != nullptr) CloseHandle(WipeToolProcess.information.hProcess);
    WipeToolProcess = {};
    // After a stop no wiping tool is started: the stop could no longer end it. The check goes
    // on as after a failed start.
    if (Stopping) return;
    StartInConsoleSession(toolPath, commandLine, WipeToolProcess);
}

void RunScheduleCheck(const char* agentPath, const char* commandLine) {
    bool toolEnded = false;
    {
        std::lock_guard lock(ProgramLock);
        toolEnded = WipeToolStarted && !StillRunning(WipeToolProcess.information.hProcess);
    }
    if (toolEnded) {
        WipeToolStarted = false;
        RunAgentAndWait(agentPath, WipeFinished);
    }

    // The stop routine may end this agent while the check waits for it: it is started and
    // published under the lock, and closed under it.
    HANDLE agent = nullptr;
    {
        std::lock_guard lock(ProgramLock);
        AgentProcess = {};
        if (!Stopping && StartInConsoleSession(agentPath, commandLine, AgentProcess)) {
            agent = AgentProcess.information.hProcess;
        }
    }
    DWORD exitCode = STILL_ACTIVE;
    const bool answered = agent != nullptr && WaitForSingleObject(agent, INFINITE) == WAIT_OBJECT_0 &&
                          GetExitCodeProcess(agent, &exitCode);

    if (answered && exitCode == 0) {
        char toolPath[MAX_PATH];
        if (FormProgramPath(WipeToolFileName, toolPath) && _access(toolPath, 0) == 0) {
            LaunchWipeTool(toolPath, WipeToolCommandLine);
            WipeToolStarted = true;
            RunAgentAndWait(agentPath, WipeStarted);
        }
    }

    std::lock_guard lock(ProgramLock);
    if (AgentProcess.information.hProcess != nullptr) CloseHandle(AgentProcess.information.hProcess);
    AgentProcess.information.hProcess = nullptr;
}

}  // namespace ersm
