/*
 * Starts ErsmScheduler: it reads the install folder, quits with 0 without one, initialises the
 * class library, then runs the verb given as '-word' or '/word', or else hands the thread to the
 * service dispatcher. The folder comes first because the remove verb and the service find the
 * agent through it. Install registers this executable as a self-starting service; remove stops the
 * service, deletes it and tells the agent.
 */
#include "scheduler_main.h"

#include <cstring>

#include "fixed_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "platform/service_dispatcher.h"
#include "platform/text.h"
#include "process_state.h"
#include "program_start.h"
#include "service_runtime.h"

namespace ersm {
namespace {

using namespace platform;

using IsWow64ProcessFunction = BOOL(PLATFORM_STDCALL*)(HANDLE process, BOOL* isWow64);

void InstallVerb() {
    InstallService();
    SetServiceDescription();  // also when the service was there already
}

void RemoveVerb() {
    RemoveService();
    char agentPath[MAX_PATH];
    // The agent hears of the removal only when its path fits MAX_PATH; if it cannot start, nothing
    // waits.
    if (FormProgramPath(AgentFileName, agentPath)) RunAgentAndWait(agentPath, ServiceRemoved);
}

struct Verb {
    const char* name;
    void (*run)();
};

// "reinstall" removes the service and does not install it again.
constexpr Verb kVerbs[] = {
    {"install", &InstallVerb},
    {"remove", &RemoveVerb},
    {"reinstall", &RemoveService},
};

// A word matching no verb runs nothing; SchedulerMain still returns 0.
void RunVerb(const char* word) {
    for (const Verb& verb : kVerbs) {
        if (EqualsIgnoreAsciiCase(word, verb.name)) {
            verb.run();
            return;
        }
    }
}

}  // namespace

int SchedulerMain(int argumentCount, char** arguments) {
    FreeConsole();
    std::string folder;
    // On failure the text is left empty, so a missing key or value ends in the return below.
    ReadRegistryString(HKEY_CLASSES_ROOT, InstallKeyName, InstallFolderValueName, folder);
    // A value too long for the folder's buffer names no folder the programs could be in.
    if (!CopyText(InstallFolder, folder)) InstallFolder[0] = '\0';
    if (InstallFolder[0] == '\0') return 0;

    if (!AfxWinInit(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0)) {
        PrintStandardError("Fatal Error: MFC initialization failed\n");
        return 1;
    }

    // Only the first argument counts, with its leading '-' or '/' dropped: "-install" and
    // "/INSTALL" run the same verb.
    if (argumentCount > 1 && arguments[1] != nullptr && (arguments[1][0] == '-' || arguments[1][0] == '/')) {
        RunVerb(arguments[1] + 1);
        return 0;
    }

    // The table entry takes a writable name, so the constant is copied, terminator included.
    char serviceName[sizeof(ServiceName)];
    std::memcpy(serviceName, ServiceName, sizeof(ServiceName));
    const SERVICE_TABLE_ENTRYA serviceTable[] = {
        {serviceName, &ServiceMain},
        {nullptr, nullptr},
    };
    // Returns when the service has stopped, or at once outside the service control manager.
    StartServiceCtrlDispatcherA(serviceTable);
    return 0;
}

void InstallService() {
    char path[512];
    // The length is the characters copied, or the buffer's size when the path was cut, hence the
    // test against 512.
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A cut path would name another program.
    if (length == 0 || length >= sizeof(path)) {
        PrintStandardOutput("Unable to install Vantrel\n");
        return;
    }
    const ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        PrintStandardOutput("OpenSCManager failed");
        return;
    }
    // Quoted, so that a path with blanks names this program and nothing before it.
    std::string imagePath(1, '"');
    imagePath.append(path, length);
    imagePath += '"';
    // SERVICE_AUTO_START starts it with the system; an existing service of this name makes the
    // call fail, and nothing is started.
    const ScopedServiceHandle service(CreateServiceA(
        manager.get(), ServiceName, ServiceName, SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        imagePath.c_str(), nullptr, nullptr, "", nullptr, nullptr));
    if (!service) {
        PrintStandardOutput("CreateService failed");
        return;
    }
    PrintStandardOutput("ErsmScheduler Service installed.\n");
    StartServiceA(service.get(), 0, nullptr);
}

void SetServiceDescription() {
    const ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        PrintStandardOutput("OpenSCManager failed (%d)\n", static_cast<int>(GetLastError()));
        return;
    }
    // Only SERVICE_CHANGE_CONFIG is asked for, the right ChangeServiceConfig2A needs to set the
    // description.
    const ScopedServiceHandle service(OpenServiceA(manager.get(), ServiceName, SERVICE_CHANGE_CONFIG));
    if (!service) {
        PrintStandardOutput("OpenService failed (%d)\n", static_cast<int>(GetLastError()));
        return;
    }
    char text[sizeof(ServiceDescription)];
    std::memcpy(text, ServiceDescription, sizeof(ServiceDescription));
    SERVICE_DESCRIPTIONA description{text};
    if (ChangeServiceConfig2A(service.get(), SERVICE_CONFIG_DESCRIPTION, &description)) {
        PrintStandardOutput("Service description updated successfully.\n");
    } else {
        PrintStandardOutput("ChangeServiceConfig2 failed\n");
    }
}

void RemoveService() {
    const ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        PrintStandardOutput("OpenSCManager failed.\n");
        return;
    }
    const ScopedServiceHandle service(OpenServiceA(manager.get(), ServiceName, SERVICE_ALL_ACCESS));
    if (!service) {
        PrintStandardOutput("OpenService failed.\n");
        return;
    }
    SERVICE_STATUS status{};
    // A service that does not run refuses the stop; the removal goes on.
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        PrintStandardOutput("Stopping ErsmScheduler Service.");
        // Polls once a second while a stop is pending; a failed query also ends the loop, leaving
        // the last state read.
        for (;;) {
            Sleep(1000);
            if (!QueryServiceStatus(service.get(), &status) || status.dwCurrentState != SERVICE_STOP_PENDING) break;
            PrintStandardOutput(".");
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            PrintStandardOutput("\nVantrel stopped.\n");
        } else {
            PrintStandardOutput("\nFailed to stop ErsmScheduler Service.\n");
        }
    }
    // Deletion is attempted whether or not the stop succeeded.
    if (DeleteService(service.get())) {
        PrintStandardOutput("ErsmScheduler Service removed.\n");
    } else {
        PrintStandardOutput("DeleteService failed.\n");
    }
}

// A value longer than MAX_PATH bytes makes the query fail: FALSE, with empty text.
BOOL ReadRegistryString(HKEY root, const char* keyName, const char* valueName, std::string& text) {
    text.clear();
    ScopedRegistryKey key;
    // A plain open from this 32-bit process would see the redirected 32-bit view, hence
    // KEY_WOW64_64KEY under WOW64.
    const LONG opened = RunsUnderWow64() ? RegOpenKeyExA(root, keyName, 0, KEY_READ | KEY_WOW64_64KEY, key.receive())
                                         : RegOpenKeyA(root, keyName, key.receive());
    if (opened != static_cast<LONG>(ERROR_SUCCESS)) return FALSE;
    char buffer[MAX_PATH];
    buffer[0] = '\0';
    DWORD size = sizeof(buffer);
    if (RegQueryValueExA(key.get(), valueName, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        static_cast<LONG>(ERROR_SUCCESS)) {
        return FALSE;
    }
    // Up to the first zero, never past the bytes the value filled.
    const std::size_t filled = size < sizeof(buffer) ? size : sizeof(buffer);
    const void* end = std::memchr(buffer, '\0', filled);
    // For "C:\Erasmark" stored with its terminator, size is 12 and the zero sits at 11, giving 11
    // characters; stored without one, size is 11 and all 11 bytes are taken.
    text.assign(buffer, end != nullptr ? static_cast<const char*>(end) - buffer : filled);
    return TRUE;
}

// IsWow64Process is looked up at run time, so the program still starts where kernel32 lacks it;
// missing or failing, it counts as not WOW64.
BOOL RunsUnderWow64() {
    const HMODULE kernel = GetModuleHandleA("kernel32");
    if (kernel == nullptr) return FALSE;
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel, "IsWow64Process"));
    BOOL isWow64 = FALSE;
    if (isWow64Process == nullptr || !isWow64Process(GetCurrentProcess(), &isWow64)) return FALSE;
    return isWow64;
}

}  // namespace ersm
