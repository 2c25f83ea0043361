// The service control manager as a program that installs and controls services sees it:
// open the manager and services with the access they need, create, start, describe, control,
// query, delete, close.
#pragma once

#include "platform/access_rights.h"
#include "platform/types.h"

namespace platform {

struct ServiceControlObject;
using SC_HANDLE = ServiceControlObject*;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct SERVICE_DESCRIPTIONA {
    char* lpDescription;
};

// Manager access rights.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001u;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002u;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004u;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003Fu;

// Service access rights.
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001u;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002u;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004u;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008u;
inline constexpr DWORD SERVICE_START = 0x0010u;
inline constexpr DWORD SERVICE_STOP = 0x0020u;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040u;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080u;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100u;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FFu;

// Service types.
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010u;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020u;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100u;

// Start types.
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;

// States.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

// Controls a service accepts.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001u;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x00000002u;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x00000004u;

inline constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;

inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
inline constexpr DWORD ERROR_DATABASE_DOES_NOT_EXIST = 1065;
inline constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
inline constexpr DWORD ERROR_DUPLICATE_SERVICE_NAME = 1078;

// Null machine: this one; null database: the active one. Null on failure, with the last error.
SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess);
// `dependencies` is a list of names, each ended by a zero, the list by another; null or ""
// for none. A null account is the local system account.
SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* serviceName, const char* displayName,
                         DWORD desiredAccess, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, DWORD* tagId,
                         const char* dependencies, const char* serviceStartName, const char* password);
// Returns once the service's program has connected to the manager (or failed to).
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, const char** arguments);
// Sends the control and returns once the service's handler has taken it; the status is the
// one last reported.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// SERVICE_CONFIG_DESCRIPTION with a SERVICE_DESCRIPTIONA.
BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD infoLevel, void* info);
// Marks the service for deletion; it goes when it has stopped and its last handle is closed.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

// The wide forms, for programs whose text is UTF-16.
SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t* databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* serviceName, DWORD desiredAccess);
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, const wchar_t** arguments);

// Owns a manager or service handle and closes it when it goes out of scope.
class ScopedServiceHandle {
public:
    ScopedServiceHandle() = default;
    explicit ScopedServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ScopedServiceHandle() {
        if (handle_ != nullptr) CloseServiceHandle(handle_);
    }
    ScopedServiceHandle(const ScopedServiceHandle&) = delete;
    ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;

    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    SC_HANDLE handle_ = nullptr;
};

}  // namespace platform
