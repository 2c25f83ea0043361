// Processes and tokens of the simulated machine.
#include <cstring>
#include <memory>

#include "os/blocking.h"
#include "platform/process.h"
#include "platform/text.h"
#include "os/process_objects.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::Finish;

// The pseudo-handle is never in the handle table, so GetExitCodeProcess and OpenProcessToken check
// for it before looking a handle up.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

sim::TraceEntry Entry(const char* call, std::wstring target = {}) {
    sim::TraceEntry entry;
    entry.call = call;
    entry.target = std::move(target);
    return entry;
}

// Holds the arguments of both create calls; token is null for CreateProcess.
struct StartRequest {
    const char* call;
    const char* applicationName;
    char* commandLine;
    DWORD creationFlags;
    STARTUPINFOA* startupInfo;
    PROCESS_INFORMATION* processInformation;
    DWORD sessionId;
    bool localSystem;
    const sim::TokenObject* token;  // CreateProcessAsUser
};

// Checks run in order: arguments, then the token, then an injected fault, then the start itself.
// An invalid request therefore does not use up a queued fault.
BOOL StartProcess(const StartRequest& request) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry(request.call, sim::Widen(request.applicationName));
    entry.text = Utf8ToWide(request.commandLine != nullptr ? request.commandLine : "");
    entry.flags = request.creationFlags;
    entry.code = request.sessionId;
    // The system always names the program by its full path; nothing is searched for.
    if (request.applicationName == nullptr || request.startupInfo == nullptr ||
        request.processInformation == nullptr) {
        return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    }
    if (request.token != nullptr) {
        // Example: a token opened with TOKEN_QUERY and TOKEN_DUPLICATE but without
        // TOKEN_ASSIGN_PRIMARY gives ERROR_ACCESS_DENIED.
        constexpr DWORD kNeeded = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY;
        if ((request.token->access & kNeeded) != kNeeded) return Finish(machine, entry, FALSE, ERROR_ACCESS_DENIED);
        if (!request.token->primary) return Finish(machine, entry, FALSE, ERROR_BAD_TOKEN_TYPE);
        // A copy of the caller's own token may be given to a new process; any other token only
        // by the local system, which holds the privilege to assign primary tokens.
        const sim::Process& caller = machine.processes().Current();
        if (request.token->processId != caller.id && !caller.start.localSystem) {
            return Finish(machine, entry, FALSE, ERROR_PRIVILEGE_NOT_HELD);
        }
    }
    if (const auto fault = machine.faults().Take(request.call, entry.target)) {
        return Finish(machine, entry, FALSE, *fault);
    }
    sim::ProcessStart start;
    start.call = request.call;
    start.applicationName = entry.target;
    start.commandLine = request.commandLine != nullptr ? request.commandLine : "";
    start.creationFlags = request.creationFlags;
    start.sessionId = request.sessionId;
    start.localSystem = request.localSystem;
    std::shared_ptr<sim::Process> process;
    // Any error from the machine's start is passed on unchanged.
    const DWORD error = machine.processes().Start(start, {}, &process);
    if (error != ERROR_SUCCESS) return Finish(machine, entry, FALSE, error);

    PROCESS_INFORMATION& info = *request.processInformation;
    // The process and thread handles are separate objects that share the same process.
    info.hProcess = machine.handles().Add(std::make_shared<sim::ProcessObject>(process));
    info.hThread = machine.handles().Add(std::make_shared<sim::ProcessThreadObject>(process));
    info.dwProcessId = process->id;
    // The thread id is derived from the process id, not allocated.
    info.dwThreadId = process->id + 1;
    // The new process id is traced so a test can link this start to later calls on the process.
    entry.bytes = process->id;
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

std::shared_ptr<sim::ProcessObject> FindProcess(HANDLE handle) {
    return sim::ActiveMachine().handles().FindAs<sim::ProcessObject>(handle);
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

// The child gets the caller's session and local-system flag. The security attributes, inheritance,
// environment and current folder are ignored.
BOOL CreateProcessA(const char* applicationName, char* commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*,
                    BOOL, DWORD creationFlags, void*, const char*, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
    const sim::ProcessStart& self = sim::ActiveMachine().processes().Current().start;
    return StartProcess({"CreateProcess", applicationName, commandLine, creationFlags, startupInfo,
                         processInformation, self.sessionId, self.localSystem, nullptr});
}

// Session and local-system flag come from the token, so a session set with SetTokenInformation
// decides where the process starts.
BOOL CreateProcessAsUserA(HANDLE token, const char* applicationName, char* commandLine, SECURITY_ATTRIBUTES*,
                          SECURITY_ATTRIBUTES*, BOOL, DWORD creationFlags, void*, const char*,
                          STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInformation) {
    sim::Machine& machine = sim::ActiveMachine();
    const auto tokenObject = machine.handles().FindAs<sim::TokenObject>(token);
    if (tokenObject == nullptr) {
        sim::TraceEntry entry = Entry("CreateProcessAsUser", sim::Widen(applicationName));
        return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    }
    return StartProcess({"CreateProcessAsUser", applicationName, commandLine, creationFlags, startupInfo,
                         processInformation, tokenObject->sessionId, tokenObject->localSystem, tokenObject.get()});
}

// Traced with the exit code read, so that a test sees a handle used after it was closed.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("GetExitCodeProcess");
    // The current process always reads STILL_ACTIVE; any other handle reads the machine's exit
    // code for that process.
    if (exitCode == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    if (process == kCurrentProcess) {
        *exitCode = STILL_ACTIVE;
    } else {
        const auto object = FindProcess(process);
        if (object == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
        entry.target = object->process->start.applicationName;
        *exitCode = machine.processes().ExitCode(*object->process);
    }
    entry.code = *exitCode;
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// The handle is looked up before a fault is taken, so a bad handle fails without using one up.
BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("TerminateProcess");
    entry.code = exitCode;
    const auto object = FindProcess(process);
    if (object == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    entry.target = object->process->start.applicationName;
    entry.bytes = object->process->id;
    if (const auto fault = machine.faults().Take("TerminateProcess", entry.target)) {
        return Finish(machine, entry, FALSE, *fault);
    }
    // A process that has ended cannot be ended again.
    if (!machine.processes().End(*object->process, exitCode)) return Finish(machine, entry, FALSE, ERROR_ACCESS_DENIED);
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// The output is cleared before anything else, so every failure leaves it null. The token copies
// the owner's id, session and local-system flag as they are now. Faults for this call are keyed by
// an empty target.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("OpenProcessToken");
    entry.access = desiredAccess;
    if (token == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    *token = nullptr;
    const sim::Process* owner = nullptr;
    if (process == kCurrentProcess) {
        owner = &machine.processes().Current();
    } else if (const auto object = FindProcess(process)) {
        owner = object->process.get();
    } else {
        return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    }
    if (const auto fault = machine.faults().Take("OpenProcessToken", L"")) return Finish(machine, entry, FALSE, *fault);
    auto object = std::make_shared<sim::TokenObject>();
    // The requested access is granted as asked, with no check against the process.
    object->access = desiredAccess;
    object->processId = owner->id;
    object->sessionId = owner->start.sessionId;
    object->localSystem = owner->start.localSystem;
    object->primary = true;
    *token = machine.handles().Add(std::move(object));
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// The copy keeps the source's process, session and local-system flag, gets the new access, and is
// primary only for TokenPrimary. The impersonation level is only traced.
BOOL DuplicateTokenEx(HANDLE token, DWORD desiredAccess, SECURITY_ATTRIBUTES*, SECURITY_IMPERSONATION_LEVEL level,
                      TOKEN_TYPE type, HANDLE* newToken) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("DuplicateTokenEx");
    entry.access = desiredAccess;
    entry.code = static_cast<DWORD>(type);
    entry.flags = static_cast<DWORD>(level);
    if (newToken == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    *newToken = nullptr;
    const auto source = machine.handles().FindAs<sim::TokenObject>(token);
    if (source == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    // Duplicating needs TOKEN_DUPLICATE on the source token, whatever access is asked for the
    // copy.
    if ((source->access & TOKEN_DUPLICATE) == 0) return Finish(machine, entry, FALSE, ERROR_ACCESS_DENIED);
    if (type != TokenPrimary && type != TokenImpersonation) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    auto copy = std::make_shared<sim::TokenObject>(*source);
    copy->access = desiredAccess;
    copy->primary = type == TokenPrimary;
    *newToken = machine.handles().Add(std::move(copy));
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// Only TokenSessionId is supported. The checks run in order: handle, class, length, the token's
// access, then the caller's privilege. The new session goes into the token object itself, so later
// starts with that token use it.
BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void* information, DWORD length) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("SetTokenInformation");
    entry.code = static_cast<DWORD>(informationClass);
    const auto object = machine.handles().FindAs<sim::TokenObject>(token);
    if (object == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    if (informationClass != TokenSessionId) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    if (information == nullptr || length != sizeof(DWORD)) return Finish(machine, entry, FALSE, ERROR_BAD_LENGTH);
    if ((object->access & TOKEN_ADJUST_SESSIONID) == 0) return Finish(machine, entry, FALSE, ERROR_ACCESS_DENIED);
    // Acting as part of the operating system is a privilege of the local system.
    if (!machine.processes().Current().start.localSystem) return Finish(machine, entry, FALSE, ERROR_PRIVILEGE_NOT_HELD);
    std::memcpy(&object->sessionId, information, sizeof(DWORD));
    // The trace keeps the new session id in its length field.
    entry.length = object->sessionId;
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

}  // namespace platform
