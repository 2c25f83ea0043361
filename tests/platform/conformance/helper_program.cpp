#include "helper_program.h"

#include <cstdlib>
#include <cstring>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/service_dispatcher.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace conformance {
namespace {

using namespace platform;

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopped = nullptr;

void Report(DWORD state) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP,
                          0, 0, 0, 0};
    SetServiceStatus(statusHandle, &status);
}

void PLATFORM_STDCALL Handler(DWORD control) {
    if (control != SERVICE_CONTROL_STOP) return;
    Report(SERVICE_STOP_PENDING);
    SetEvent(stopped);
}

void PLATFORM_STDCALL ServiceEntry(DWORD, char**) {
    statusHandle = RegisterServiceCtrlHandlerA(kHelperServiceName, Handler);
    Report(SERVICE_START_PENDING);
    Report(SERVICE_RUNNING);
    WaitForSingleObject(stopped, INFINITE);
    Report(SERVICE_STOPPED);
}

}  // namespace

int HelperMain(int argumentCount, char** arguments) {
    if (argumentCount > 2 && std::strcmp(arguments[argumentCount - 2], "write") == 0) {
        const std::wstring path = Utf8ToWide(arguments[argumentCount - 1]);
        return AppendToFile(path.c_str(), kHelperWrites, std::strlen(kHelperWrites)) ? 0 : 3;
    }
    const char* word = argumentCount > 1 ? arguments[argumentCount - 1] : "";
    if (std::strcmp(word, "service") == 0) {
        char name[sizeof(kHelperServiceName)];
        std::memcpy(name, kHelperServiceName, sizeof(name));
        const SERVICE_TABLE_ENTRYA table[] = {{name, &ServiceEntry}, {nullptr, nullptr}};
        stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const BOOL ran = StartServiceCtrlDispatcherA(table);
        CloseHandle(stopped);
        return ran ? 0 : 2;
    }
    if (std::strcmp(word, "wait") == 0) {
        // Nothing signals it: the program runs until it is terminated.
        const ScopedHandle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        WaitForSingleObject(never.get(), INFINITE);
        return 0;
    }
    return std::atoi(word);
}

}  // namespace conformance
