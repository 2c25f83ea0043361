/*
 * Installs the Windows parts the simulated system relies on: a WMI service registered as a running
 * system service, and an sc.exe script in the system folder that sets a service's start type
 * through the ServiceControlManager.
 */
#include "windows_programs.h"

#include <string>

#include "platform/text.h"

namespace sim {
namespace {

constexpr DWORD kInvalidParameter = 87;
constexpr std::uint64_t kCommandRunsFor = 30;

struct StartTypeWord {
    const char* word;
    DWORD startType;
};
constexpr StartTypeWord kStartTypes[] = {
    {"auto", platform::SERVICE_AUTO_START},
    {"demand", platform::SERVICE_DEMAND_START},
    {"disabled", platform::SERVICE_DISABLED},
};

// "sc config NAME start= TYPE" sets the start type; the command knows nothing else.
DWORD RunServiceConfiguration(ServiceControlManager& services, const ProcessStart& start) {
    // The command line must have exactly five words. "sc config Spooler start= demand" passes,
    // while writing "start=demand" as one word gives four words and fails with kInvalidParameter.
    const std::vector<std::string> words = SplitCommandLine(start.commandLine);
    if (words.size() != 5 || !platform::EqualsIgnoreAsciiCase(words[1], "config") ||
        !platform::EqualsIgnoreAsciiCase(words[3], "start=")) {
        return kInvalidParameter;
    }
    for (const StartTypeWord& type : kStartTypes) {
        // Type words compare case-insensitively. An unknown word falls through to
        // kInvalidParameter, and a known word with a missing service gives
        // ERROR_SERVICE_DOES_NOT_EXIST.
        if (!platform::EqualsIgnoreAsciiCase(words[4], type.word)) continue;
        return services.SetStartType(words[2], type.startType) ? platform::ERROR_SUCCESS
                                                               : platform::ERROR_SERVICE_DOES_NOT_EXIST;
    }
    return kInvalidParameter;
}

}  // namespace

void InstallWindowsPrograms(ProcessTable& processes, ServiceControlManager& services, std::wstring_view systemFolder) {
    ServiceConfig wmi;
    wmi.name = kWmiServiceName;
    wmi.displayName = "Windows Management Instrumentation";
    wmi.serviceType = platform::SERVICE_WIN32_SHARE_PROCESS;
    wmi.imagePath = platform::WideToUtf8(systemFolder) + "\\svchost.exe -k netsvcs";
    services.AddSystemService(std::move(wmi), SystemServiceBehaviour::Running());

    // The script captures services by reference, so the ServiceControlManager must outlive the
    // process table's use of this script.
    processes.InstallScript(std::wstring(systemFolder) + L"\\sc.exe", [&services](const ProcessStart& start) {
        return ScriptedRun{RunServiceConfiguration(services, start), kCommandRunsFor};
    });
}

}  // namespace sim
