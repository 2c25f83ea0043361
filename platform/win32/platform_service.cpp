/*
 * Forwards service control manager and service dispatcher calls to Windows. Handles and structures
 * cross by reinterpret cast under compile-time size checks. Callers open the manager, then a
 * service within it, and close each handle with CloseServiceHandle. A running service registers
 * its control handler and reports its state through SetServiceStatus.
 */
#include "platform/service_control.h"
#include "platform/service_dispatcher.h"

#include <windows.h>

namespace platform {
namespace {

// These checks cover only size, not field offsets, so the field order must also match the native
// structures.
static_assert(sizeof(::SERVICE_STATUS) == sizeof(platform::SERVICE_STATUS));
static_assert(sizeof(::SERVICE_TABLE_ENTRYA) == sizeof(platform::SERVICE_TABLE_ENTRYA));
static_assert(sizeof(::SERVICE_DESCRIPTIONA) == sizeof(platform::SERVICE_DESCRIPTIONA));

::SC_HANDLE Native(SC_HANDLE handle) { return reinterpret_cast<::SC_HANDLE>(handle); }
// Null handles convert to null, so callers can test for failure the same way as with native
// handles.
SC_HANDLE Ours(::SC_HANDLE handle) { return reinterpret_cast<SC_HANDLE>(handle); }

}  // namespace

SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName, DWORD desiredAccess) {
    return Ours(::OpenSCManagerA(machineName, databaseName, desiredAccess));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess) {
    return Ours(::OpenServiceA(Native(manager), serviceName, desiredAccess));
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                         const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                         const char* serviceStartName, const char* password) {
    ::DWORD tag = 0;
    // The tag is received into a local, so a null tagId passes null to Windows instead of an
    // address.
    const ::SC_HANDLE service =
        ::CreateServiceA(Native(manager), serviceName, displayName, desiredAccess, serviceType, startType,
                         errorControl, binaryPathName, loadOrderGroup, tagId != nullptr ? &tag : nullptr,
                         dependencies, serviceStartName, password);
    if (tagId != nullptr) *tagId = tag;
    return Ours(service);
}

BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, const char** arguments) {
    // The const_cast only matches Windows' declared array type.
    return ::StartServiceA(Native(service), argumentCount, const_cast<::LPCSTR*>(arguments));
}

BOOL ControlService(SC_HANDLE service, DWORD control, platform::SERVICE_STATUS* status) {
    // status receives the service's latest state after the control request.
    return ::ControlService(Native(service), control, reinterpret_cast<::LPSERVICE_STATUS>(status));
}

BOOL QueryServiceStatus(SC_HANDLE service, platform::SERVICE_STATUS* status) {
    return ::QueryServiceStatus(Native(service), reinterpret_cast<::LPSERVICE_STATUS>(status));
}

BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD infoLevel, void* info) {
    return ::ChangeServiceConfig2A(Native(service), infoLevel, info);
}

BOOL DeleteService(SC_HANDLE service) { return ::DeleteService(Native(service)); }

BOOL CloseServiceHandle(SC_HANDLE handle) { return ::CloseServiceHandle(Native(handle)); }

SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t* databaseName, DWORD desiredAccess) {
    return Ours(::OpenSCManagerW(machineName, databaseName, desiredAccess));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* serviceName, DWORD desiredAccess) {
    return Ours(::OpenServiceW(Native(manager), serviceName, desiredAccess));
}

BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, const wchar_t** arguments) {
    return ::StartServiceW(Native(service), argumentCount, const_cast<::LPCWSTR*>(arguments));
}

// Blocks the calling thread until every service in the table has stopped; the table ends with a
// null entry.
BOOL StartServiceCtrlDispatcherA(const platform::SERVICE_TABLE_ENTRYA* serviceTable) {
    return ::StartServiceCtrlDispatcherA(reinterpret_cast<const ::SERVICE_TABLE_ENTRYA*>(serviceTable));
}

// Returns a zero handle on failure; a service status handle is not closed by its caller.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(const char* serviceName, LPHANDLER_FUNCTION handler) {
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(
        ::RegisterServiceCtrlHandlerA(serviceName, reinterpret_cast<::LPHANDLER_FUNCTION>(handler)));
}

// Reports the service's current state to the control manager through the handle from
// RegisterServiceCtrlHandlerA.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, platform::SERVICE_STATUS* status) {
    return ::SetServiceStatus(reinterpret_cast<::SERVICE_STATUS_HANDLE>(statusHandle),
                              reinterpret_cast<::LPSERVICE_STATUS>(status));
}

}  // namespace platform
