// The service control manager of the simulated machine: the client calls and the side of a
// service's own program.
#include <memory>
#include <string>
#include <vector>

#include "os/blocking.h"
#include "platform/service_control.h"
#include "platform/service_dispatcher.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::Finish;
using sim::ServiceRecord;

// kInvalidLevel is returned by ChangeServiceConfig2A for any level other than the description
// level. kServerUnavailable is returned by OpenSCManagerA for any non-empty machine name.
constexpr DWORD kInvalidLevel = 124;
constexpr DWORD kServerUnavailable = 1722;
// StartServiceA's wait for a connection and ControlService's wait for the handler both use this
// limit, counted in milliseconds of the machine's virtual clock.
constexpr std::uint64_t kRequestTimeout = 30'000;  // what the manager waits for a program

// One ScObject backs each SC_HANDLE. The manager's object has no service. The constructor and
// destructor change service->openHandles inside clock.Change, so the count follows live objects.
// An object outlives Close while any call still holds a shared pointer to it, and it is counted
// until then.
struct ScObject : sim::KernelObject {
    ScObject(sim::VirtualClock& c, DWORD a, std::shared_ptr<ServiceRecord> s)
        : clock(c), access(a), service(std::move(s)) {
        if (service) clock.Change([&] { ++service->openHandles; });
    }
    ~ScObject() override {
        if (service) clock.Change([&] { --service->openHandles; });
    }
    sim::VirtualClock& clock;
    // The desired access is stored as requested. OpenService later requires every bit a call
    // needs.
    DWORD access;
    std::shared_ptr<ServiceRecord> service;  // null for the manager
};

sim::TraceEntry Entry(const char* call, std::string_view name = {}, DWORD access = 0) {
    sim::TraceEntry entry;
    entry.call = call;
    entry.target = Utf8ToWide(name);
    entry.access = access;
    return entry;
}

SC_HANDLE Add(sim::Machine& machine, DWORD access, std::shared_ptr<ServiceRecord> service) {
    return reinterpret_cast<SC_HANDLE>(
        machine.handles().Add(std::make_shared<ScObject>(machine.clock(), access, std::move(service))));
}

// Find returns null for a bad handle and for a handle of another object type. Callers treat both
// as ERROR_INVALID_HANDLE.
std::shared_ptr<ScObject> Find(sim::Machine& machine, SC_HANDLE handle) {
    return machine.handles().FindAs<ScObject>(reinterpret_cast<HANDLE>(handle));
}

// The service handle of a call that needs `access`, or the error of the call.
DWORD OpenService(sim::Machine& machine, SC_HANDLE handle, DWORD access, std::shared_ptr<ScObject>* service,
                  sim::TraceEntry* entry) {
    *service = Find(machine, handle);
    // A manager handle has no service, so it is rejected here as invalid.
    if (*service == nullptr || (*service)->service == nullptr) return ERROR_INVALID_HANDLE;
    // The target is set before the access check, so a denied call still traces the service name.
    entry->target = Utf8ToWide((*service)->service->config.name);
    // Every required bit must be present. For example, a handle holding only SERVICE_QUERY_STATUS
    // fails a call that needs SERVICE_START.
    if (((*service)->access & access) != access) return ERROR_ACCESS_DENIED;
    // Faults are looked up only for calls that pass the handle and rights checks. The helper
    // returns 0 on success, so callers can test its result directly in an if.
    if (const auto fault = machine.faults().Take(entry->call, entry->target)) return *fault;
    return ERROR_SUCCESS;
}

// A name is rejected if it is null or empty, contains a slash or backslash, or is longer than 256
// characters. For example, "a/b" is false and "svc" is true.
bool ValidServiceName(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') return false;
    }
    return std::string_view(name).size() <= 256;
}

std::vector<std::string> SplitList(const char* list) {
    std::vector<std::string> items;
    if (list == nullptr) return items;
    // The list is a run of zero-terminated items that ends at an empty item. Each step skips an
    // item and its zero. For example, "a\0b\0\0" gives {"a", "b"}. A null list gives no items.
    for (const char* item = list; *item != '\0'; item += std::string_view(item).size() + 1) items.emplace_back(item);
    return items;
}

// A null account counts as LocalSystem. The comparison ignores ASCII case.
bool IsLocalSystem(const char* account) {
    return account == nullptr || EqualsIgnoreAsciiCase(account, "LocalSystem") ||
           EqualsIgnoreAsciiCase(account, ".\\LocalSystem");
}

// The result is the right a control needs. 0 marks a control these calls do not support, which
// ControlService rejects with ERROR_INVALID_PARAMETER. For example, 200 needs
// SERVICE_USER_DEFINED_CONTROL, while 100 maps to 0.
DWORD RequiredAccess(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP: return SERVICE_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
        case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
        default: return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
    }
}

}  // namespace

SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName, DWORD desiredAccess) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("OpenSCManager", {}, desiredAccess);
    // Any non-empty machine name fails, while an empty one means this machine. A null database
    // name is accepted. Any other name must match ServicesActive, ignoring case.
    if (machineName != nullptr && *machineName != '\0') return Finish<SC_HANDLE>(machine, entry, nullptr, kServerUnavailable);
    if (databaseName != nullptr && !EqualsIgnoreAsciiCase(databaseName, "ServicesActive")) {
        return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_DATABASE_DOES_NOT_EXIST);
    }
    if (const auto fault = machine.faults().Take("OpenSCManager", L"")) return Finish<SC_HANDLE>(machine, entry, nullptr, *fault);
    return Finish(machine, entry, Add(machine, desiredAccess, nullptr), ERROR_SUCCESS);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("OpenService", serviceName != nullptr ? serviceName : "", desiredAccess);
    // The manager handle's rights are not checked for opening a service. The service handle simply
    // stores the requested access.
    const auto managerObject = Find(machine, manager);
    if (managerObject == nullptr || managerObject->service != nullptr) {
        return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_INVALID_HANDLE);
    }
    if (serviceName == nullptr) return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_INVALID_NAME);
    if (const auto fault = machine.faults().Take("OpenService", entry.target)) return Finish<SC_HANDLE>(machine, entry, nullptr, *fault);
    std::shared_ptr<ServiceRecord> record;
    // The lookup runs inside clock.Change, like every read of the services table in these calls.
    machine.clock().Change([&] { record = machine.services().FindLocked(serviceName); });
    if (record == nullptr) return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_SERVICE_DOES_NOT_EXIST);
    return Finish(machine, entry, Add(machine, desiredAccess, record), ERROR_SUCCESS);
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                         const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                         const char* serviceStartName, const char* password) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("CreateService", serviceName != nullptr ? serviceName : "", desiredAccess);
    entry.code = serviceType;
    entry.text = Utf8ToWide(binaryPathName != nullptr ? binaryPathName : "");
    const auto managerObject = Find(machine, manager);
    if (managerObject == nullptr || managerObject->service != nullptr) {
        return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_INVALID_HANDLE);
    }
    if ((managerObject->access & SC_MANAGER_CREATE_SERVICE) == 0) {
        return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_ACCESS_DENIED);
    }
    if (!ValidServiceName(serviceName)) return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_INVALID_NAME);
    // The interactive flag is stripped before the type check. It is allowed only with LocalSystem,
    // and a tag is allowed only with a load order group.
    const DWORD baseType = serviceType & ~SERVICE_INTERACTIVE_PROCESS;
    const bool interactive = (serviceType & SERVICE_INTERACTIVE_PROCESS) != 0;
    const bool badType = baseType != SERVICE_WIN32_OWN_PROCESS && baseType != SERVICE_WIN32_SHARE_PROCESS;
    if (badType || (interactive && !IsLocalSystem(serviceStartName)) || startType > SERVICE_DISABLED ||
        errorControl > 3 || binaryPathName == nullptr || *binaryPathName == '\0' ||
        (tagId != nullptr && (loadOrderGroup == nullptr || *loadOrderGroup == '\0'))) {
        return Finish<SC_HANDLE>(machine, entry, nullptr, ERROR_INVALID_PARAMETER);
    }
    if (const auto fault = machine.faults().Take("CreateService", entry.target)) {
        return Finish<SC_HANDLE>(machine, entry, nullptr, *fault);
    }
    auto record = std::make_shared<ServiceRecord>();
    sim::ServiceConfig& config = record->config;
    config.name = serviceName;
    // The display name defaults to the service name.
    config.displayName = displayName != nullptr ? displayName : serviceName;
    config.serviceType = serviceType;
    config.startType = startType;
    config.errorControl = errorControl;
    config.imagePath = binaryPathName;
    config.loadOrderGroup = loadOrderGroup != nullptr ? loadOrderGroup : "";
    config.dependencies = SplitList(dependencies);
    // LocalSystem is stored as an empty account. StartServiceA reads an empty account as meaning a
    // local system process. Only the presence of a password is kept.
    config.account = IsLocalSystem(serviceStartName) ? "" : serviceStartName;
    config.hasPassword = password != nullptr && *password != '\0';
    DWORD error = ERROR_SUCCESS;
    // The duplicate checks and the add happen in one Change. Nothing can add the same name between
    // the check and the insert.
    machine.clock().Change([&] {
        sim::ServiceControlManager& services = machine.services();
        if (auto existing = services.FindLocked(config.name)) {
            // A service that is marked for delete still holds its name, but creating it again
            // gives a different error.
            error = existing->markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
        } else if (services.FindByDisplayNameLocked(config.displayName) || services.FindByDisplayNameLocked(config.name) ||
                   services.FindLocked(config.displayName)) {
            // A name collides with a display name in either direction, not only name to name.
            error = ERROR_DUPLICATE_SERVICE_NAME;
        } else {
            services.AddLocked(record);
        }
    });
    if (error != ERROR_SUCCESS) return Finish<SC_HANDLE>(machine, entry, nullptr, error);
    // Every tag handed out is 1.
    if (tagId != nullptr) *tagId = 1;
    return Finish(machine, entry, Add(machine, desiredAccess, record), ERROR_SUCCESS);
}

// For a service run by a program, the state moves to START_PENDING under the clock before the
// program is started. A second StartService meanwhile gets ERROR_SERVICE_ALREADY_RUNNING. The
// start arguments are the service name followed by the caller's arguments, with null entries
// turned into empty strings.
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, const char** arguments) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("StartService");
    std::shared_ptr<ScObject> object;
    if (const DWORD error = OpenService(machine, service, SERVICE_START, &object, &entry)) {
        return Finish(machine, entry, FALSE, error);
    }
    const std::shared_ptr<ServiceRecord> record = object->service;
    DWORD error = ERROR_SUCCESS;
    if (record->system) {
        // Windows runs its own services itself; no program of the machine starts.
        machine.clock().Change([&] { error = machine.services().StartSystemServiceLocked(*record); });
        return Finish(machine, entry, error == ERROR_SUCCESS ? TRUE : FALSE, error);
    }
    machine.clock().Change([&] {
        if (record->markedForDelete) {
            error = ERROR_SERVICE_MARKED_FOR_DELETE;
        } else if (record->status.dwCurrentState != SERVICE_STOPPED) {
            error = ERROR_SERVICE_ALREADY_RUNNING;
        } else {
            // The status accepts no controls yet, so ControlService refuses everything until the
            // program reports a state of its own.
            record->status = SERVICE_STATUS{record->config.serviceType, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
            record->startArguments = {record->config.name};
            for (DWORD i = 0; i < argumentCount && arguments != nullptr; ++i) {
                record->startArguments.emplace_back(arguments[i] != nullptr ? arguments[i] : "");
            }
        }
    });
    if (error != ERROR_SUCCESS) return Finish(machine, entry, FALSE, error);

    sim::ProcessStart start;
    start.call = "StartService";
    const std::vector<std::string> words = sim::SplitCommandLine(record->config.imagePath);
    // The application name is the first word of the image path. The command line is the whole
    // path.
    start.applicationName = Utf8ToWide(words.empty() ? "" : words[0]);
    start.commandLine = record->config.imagePath;
    start.sessionId = 0;  // services run in session 0
    start.localSystem = record->config.account.empty();
    std::uint64_t connectionsBefore = 0;
    // The connection count is read before the start, so a dispatcher that connects while Start is
    // still running is counted.
    machine.clock().Change([&] { connectionsBefore = record->connections; });
    std::shared_ptr<sim::Process> process;
    // The service knows its program before the program's dispatcher looks for it.
    error = machine.processes().Start(start, record->config.name, &process, [&](const std::shared_ptr<sim::Process>& started) {
        machine.clock().Change([&] { record->process = started; });
    });
    if (error != ERROR_SUCCESS) {
        // A start that fails puts the service back to STOPPED, so it can be started again.
        machine.clock().Change([&] { record->status.dwCurrentState = SERVICE_STOPPED; });
        return Finish(machine, entry, FALSE, error);
    }

    // The manager waits for the program to connect.
    const auto result = sim::Block(
        machine, [&](std::uint64_t now) { return record->connections > connectionsBefore || process->HasEnded(now); },
        machine.clock().NowMilliseconds() + kRequestTimeout);
    bool connected = false;
    bool ended = false;
    // Both conditions are read again under the clock, because the Block result alone does not say
    // which one held. A connection wins even if the process has ended since.
    machine.clock().Change([&] {
        connected = record->connections > connectionsBefore;
        ended = process->HasEnded(machine.clock().NowLocked());
    });
    if (connected) return Finish(machine, entry, TRUE, ERROR_SUCCESS);
    if (result == sim::BlockResult::Exiting) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    return Finish(machine, entry, FALSE, ended ? ERROR_PROCESS_ABORTED : ERROR_SERVICE_REQUEST_TIMEOUT);
}

// The control is checked before the handle, so an unsupported control on a bad handle returns
// ERROR_INVALID_PARAMETER. Each accepted control gets the next number and is queued. The
// dispatcher loop sets controlsHandled to that number once the handler returns. For example, with
// controlsSent at 3, this control is number 4 and the wait lasts until controlsHandled reaches 4.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("ControlService");
    entry.code = control;
    const DWORD required = RequiredAccess(control);
    if (required == 0) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    std::shared_ptr<ScObject> object;
    if (const DWORD error = OpenService(machine, service, required, &object, &entry)) {
        return Finish(machine, entry, FALSE, error);
    }
    const std::shared_ptr<ServiceRecord> record = object->service;
    DWORD error = ERROR_SUCCESS;
    std::uint64_t number = 0;
    machine.clock().Change([&] {
        const DWORD state = record->status.dwCurrentState;
        if (state == SERVICE_STOPPED) {
            error = ERROR_SERVICE_NOT_ACTIVE;
        } else if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || record->handler == nullptr) {
            error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        } else if (control == SERVICE_CONTROL_STOP && (record->status.dwControlsAccepted & SERVICE_ACCEPT_STOP) == 0) {
            error = ERROR_INVALID_SERVICE_CONTROL;
        } else {
            number = ++record->controlsSent;
            record->controls.emplace_back(number, control);
        }
    });
    if (error == ERROR_SUCCESS) {
        // The call returns when the handler has taken the control.
        const auto result = sim::Block(
            machine, [&](std::uint64_t) { return record->controlsHandled >= number; },
            machine.clock().NowMilliseconds() + kRequestTimeout);
        // An Exiting result and a timeout both report ERROR_SERVICE_REQUEST_TIMEOUT.
        if (result != sim::BlockResult::Ready) error = ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    // The status is copied on every path past the rights check, errors included.
    if (status != nullptr) machine.clock().Change([&] { *status = record->status; });
    return Finish(machine, entry, error == ERROR_SUCCESS ? TRUE : FALSE, error);
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("QueryServiceStatus");
    std::shared_ptr<ScObject> object;
    if (const DWORD error = OpenService(machine, service, SERVICE_QUERY_STATUS, &object, &entry)) {
        return Finish(machine, entry, FALSE, error);
    }
    // A null status is checked only after the handle, the rights and any injected fault.
    if (status == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    machine.clock().Change([&] {
        // A system service's status is refreshed from the manager before it is copied. Other
        // services return whatever the program last reported.
        if (object->service->system) machine.services().ReadSystemServiceStatusLocked(*object->service);
        *status = object->service->status;
    });
    entry.code = status->dwCurrentState;
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD infoLevel, void* info) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("ChangeServiceConfig2");
    entry.code = infoLevel;
    std::shared_ptr<ScObject> object;
    if (const DWORD error = OpenService(machine, service, SERVICE_CHANGE_CONFIG, &object, &entry)) {
        return Finish(machine, entry, FALSE, error);
    }
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION) return Finish(machine, entry, FALSE, kInvalidLevel);
    if (info == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    // An empty string is stored as an empty description. It does not leave the old one in place.
    const char* description = static_cast<SERVICE_DESCRIPTIONA*>(info)->lpDescription;
    if (description != nullptr) {  // null leaves the description as it is
        entry.text = Utf8ToWide(description);
        machine.clock().Change([&] { object->service->config.description = description; });
    }
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// Deletion only marks the record. The service can still be opened, a second delete fails, and
// CreateServiceA with the same name returns ERROR_SERVICE_MARKED_FOR_DELETE.
BOOL DeleteService(SC_HANDLE service) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("DeleteService");
    std::shared_ptr<ScObject> object;
    if (const DWORD error = OpenService(machine, service, DELETE, &object, &entry)) {
        return Finish(machine, entry, FALSE, error);
    }
    DWORD error = ERROR_SUCCESS;
    machine.clock().Change([&] {
        if (object->service->markedForDelete) {
            error = ERROR_SERVICE_MARKED_FOR_DELETE;
        } else {
            object->service->markedForDelete = true;
        }
    });
    return Finish(machine, entry, error == ERROR_SUCCESS ? TRUE : FALSE, error);
}

// No rights are needed to close. Manager and service handles are both accepted, and only a service
// handle traces a name.
BOOL CloseServiceHandle(SC_HANDLE handle) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("CloseServiceHandle");
    const auto object = Find(machine, handle);
    if (object == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    if (object->service) entry.target = Utf8ToWide(object->service->config.name);
    machine.handles().Close(reinterpret_cast<HANDLE>(handle));
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

// The wide strings become UTF-8, and a null stays null. The ANSI call treats null and empty
// differently: a null database name is accepted, but an empty one fails the ServicesActive match.
SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t* databaseName, DWORD desiredAccess) {
    const std::string machineText = machineName != nullptr ? WideToUtf8(machineName) : std::string();
    const std::string databaseText = databaseName != nullptr ? WideToUtf8(databaseName) : std::string();
    return OpenSCManagerA(machineName != nullptr ? machineText.c_str() : nullptr,
                          databaseName != nullptr ? databaseText.c_str() : nullptr, desiredAccess);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* serviceName, DWORD desiredAccess) {
    const std::string name = serviceName != nullptr ? WideToUtf8(serviceName) : std::string();
    return OpenServiceA(manager, serviceName != nullptr ? name.c_str() : nullptr, desiredAccess);
}

// The converted strings live in texts until StartServiceA returns. A null array stays null, so no
// caller arguments are added.
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, const wchar_t** arguments) {
    std::vector<std::string> texts;
    for (DWORD i = 0; i < argumentCount && arguments != nullptr; ++i) {
        texts.push_back(arguments[i] != nullptr ? WideToUtf8(arguments[i]) : std::string());
    }
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    return StartServiceA(service, argumentCount, arguments != nullptr ? pointers.data() : nullptr);
}

// The service's program calls this function. The first call from that process marks the record
// connected and bumps connections, which ends StartServiceA's wait. A second call gets
// ERROR_SERVICE_ALREADY_RUNNING. ServiceMain then runs on its own thread, and this thread delivers
// controls until the service reports STOPPED.
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceTable) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("StartServiceCtrlDispatcher");
    if (serviceTable == nullptr || serviceTable[0].lpServiceName == nullptr || serviceTable[0].lpServiceProc == nullptr) {
        return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    }
    sim::Process& process = machine.processes().Current();
    std::shared_ptr<ServiceRecord> record;
    bool alreadyConnected = false;
    machine.clock().Change([&] {
        record = machine.services().FindByProcessLocked(process);
        if (record == nullptr) return;
        alreadyConnected = record->connected;
        if (alreadyConnected) return;
        record->connected = true;
        ++record->connections;
    });
    if (record == nullptr) return Finish(machine, entry, FALSE, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    entry.target = Utf8ToWide(record->config.name);
    if (alreadyConnected) return Finish(machine, entry, FALSE, ERROR_SERVICE_ALREADY_RUNNING);

    // A program of its own runs its one service whatever name the table gives it.
    const LPSERVICE_MAIN_FUNCTIONA serviceMain = serviceTable[0].lpServiceProc;
    std::vector<std::string> arguments;
    machine.clock().Change([&] { arguments = record->startArguments; });
    // The thread gets its own copy of the arguments, which gives writable char pointers for the
    // whole ServiceMain call. argv ends with a null that the count leaves out.
    machine.processes().StartThread(process, [serviceMain, arguments]() -> DWORD {
        std::vector<std::string> texts = arguments;
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        serviceMain(static_cast<DWORD>(texts.size()), argv.data());
        return 0;
    });
    // The call is traced here because it returns only once the service stops.
    machine.trace().Add(entry);

    for (;;) {
        std::optional<std::pair<std::uint64_t, DWORD>> control;
        bool stopped = false;
        const auto result = sim::Block(
            machine,
            [&](std::uint64_t) {
                return !record->controls.empty() || record->status.dwCurrentState == SERVICE_STOPPED;
            },
            std::nullopt,
            [&] {
                // Queued controls are taken before a stop is noticed. Controls sent before a
                // STOPPED report are still handled before the loop returns TRUE.
                if (!record->controls.empty()) {
                    control = record->controls.front();
                    record->controls.pop_front();
                } else {
                    stopped = true;
                }
            });
        // Leaving because the machine is exiting returns FALSE with no further trace.
        if (result == sim::BlockResult::Exiting) return FALSE;
        if (stopped) return TRUE;
        LPHANDLER_FUNCTION handler = nullptr;
        machine.clock().Change([&] { handler = record->handler; });
        // The handler is read under the clock but called outside it, just as ServiceMain runs
        // outside it.
        if (handler != nullptr) handler(control->second);
        // The control's number is recorded even when there is no handler, so ControlService's wait
        // still ends.
        machine.clock().Change([&] { record->controlsHandled = control->first; });
    }
}

// Registration succeeds only from a process whose service is connected and whose name matches,
// ignoring ASCII case. Any miss gives ERROR_SERVICE_DOES_NOT_EXIST. A successful call replaces the
// handler that ControlService checks and the dispatcher calls.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(const char* serviceName, LPHANDLER_FUNCTION handler) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("RegisterServiceCtrlHandler", serviceName != nullptr ? serviceName : "");
    if (handler == nullptr || serviceName == nullptr) return Finish<SERVICE_STATUS_HANDLE>(machine, entry, nullptr, ERROR_INVALID_PARAMETER);
    if (const auto fault = machine.faults().Take("RegisterServiceCtrlHandler", entry.target)) {
        return Finish<SERVICE_STATUS_HANDLE>(machine, entry, nullptr, *fault);
    }
    sim::Process& process = machine.processes().Current();
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    machine.clock().Change([&] {
        auto record = machine.services().FindByProcessLocked(process);
        if (record == nullptr || !record->connected || !EqualsIgnoreAsciiCase(record->config.name, serviceName)) return;
        record->handler = handler;
        statusHandle = machine.services().IssueStatusHandleLocked(record);
    });
    if (statusHandle == nullptr) return Finish<SERVICE_STATUS_HANDLE>(machine, entry, nullptr, ERROR_SERVICE_DOES_NOT_EXIST);
    return Finish(machine, entry, statusHandle, ERROR_SUCCESS);
}

// The reported status replaces the record's status whole and is appended to reports. Its
// dwControlsAccepted governs whether ControlService lets a stop through. A STOPPED report ends the
// dispatcher loop once its queue is empty.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, SERVICE_STATUS* status) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("SetServiceStatus");
    if (status == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_PARAMETER);
    entry.code = status->dwCurrentState;
    // The checkpoint is traced in the entry's length field.
    entry.length = status->dwCheckPoint;
    std::shared_ptr<ServiceRecord> record;
    machine.clock().Change([&] { record = machine.services().FromStatusHandleLocked(statusHandle); });
    if (record == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    entry.target = Utf8ToWide(record->config.name);
    // A state outside the range STOPPED to PAUSED is rejected before any fault is looked up.
    if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        return Finish(machine, entry, FALSE, ERROR_INVALID_DATA);
    }
    if (const auto fault = machine.faults().Take("SetServiceStatus", entry.target)) return Finish(machine, entry, FALSE, *fault);
    const SERVICE_STATUS reported = *status;
    machine.clock().Change([&] {
        record->status = reported;
        record->reports.push_back(reported);
    });
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

}  // namespace platform
