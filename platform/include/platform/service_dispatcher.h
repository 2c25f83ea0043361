// The service control manager as a service's own program sees it: the dispatcher that runs
// the service's entry, the control handler, status reports.
#pragma once

#include "platform/service_control.h"
#include "platform/types.h"

namespace platform {

using LPSERVICE_MAIN_FUNCTIONA = void(PLATFORM_STDCALL*)(DWORD argumentCount, char** arguments);
using LPHANDLER_FUNCTION = void(PLATFORM_STDCALL*)(DWORD control);

struct SERVICE_TABLE_ENTRYA {
    char* lpServiceName;
    LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

struct ServiceStatusObject;
using SERVICE_STATUS_HANDLE = ServiceStatusObject*;

// Connects the program to the manager, runs the service's entry on a thread of its own and
// the control handler on the calling thread; returns when the service has stopped. Fails at
// once (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) in a program the manager did not start. The
// table ends with an entry of nulls.
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceTable);
// Null on failure.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(const char* serviceName, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, SERVICE_STATUS* status);

}  // namespace platform
