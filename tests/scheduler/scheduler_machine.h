// A simulated machine with the wiping product installed: FilePath in the registry, a scripted
// agent and wiping tool in the install folder, and ErsmScheduler's program and dialog template.
//
// The verbs a test runs on its own thread and the service process share the scheduler's
// process-wide state in this one test process: a test runs a verb only while the service's
// process is not running (or has ended), never both at once.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service_control.h"
#include "platform/text.h"
#include "process_state.h"
#include "scheduler_main.h"
#include "sim/machine.h"

namespace ersm::testing {

inline constexpr wchar_t kFolder[] = L"C:\\Erasmark";
inline constexpr wchar_t kAgentPath[] = L"C:\\Erasmark\\ErsmAgent.exe";
inline constexpr wchar_t kToolPath[] = L"C:\\Erasmark\\Erasmark.exe";
inline constexpr wchar_t kProgramPath[] = L"C:\\Erasmark\\ErsmScheduler.exe";
inline constexpr char kAgentPathText[] = "C:\\Erasmark\\ErsmAgent.exe";
inline constexpr std::uint64_t kMinute = 60'000;

// What the agent does: its answers to " 4" in turn (then `laterAnswers`), how long each run
// takes (`runsFor` for " 4", `reportsRunFor` for the others); a " 4" run without an answer runs
// until it is ended.
struct AgentScript {
    std::mutex mutex;
    std::deque<std::optional<platform::DWORD>> answers;
    std::optional<platform::DWORD> laterAnswers = 1;
    std::uint64_t runsFor = 0;
    std::uint64_t reportsRunFor = 0;

    sim::ScriptedRun Run(const sim::ProcessStart& start) {
        std::lock_guard lock(mutex);
        if (start.commandLine != " 4") return {0, reportsRunFor};
        std::optional<platform::DWORD> answer = laterAnswers;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        return {answer, runsFor};
    }
};

class SchedulerMachine : public ::testing::Test {
protected:
    SchedulerMachine() {
        ResetProcessState();
        machine.SetModulePath(kProgramPath);
        // The value as the installer of the product writes it: in the 64-bit view.
        machine.registry().SetString("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", "C:\\Erasmark", sim::RegistryView::Bits64);
        machine.processes().InstallScript(kAgentPath, [this](const sim::ProcessStart& start) { return agent.Run(start); });
        // The wiping tool runs until the test ends it.
        machine.processes().InstallScript(kToolPath, [](const sim::ProcessStart&) { return sim::ScriptedRun{}; });
        machine.processes().InstallProgram(kProgramPath, [](const std::vector<std::string>& arguments) {
            ResetProcessState();  // a new process of the program
            std::vector<std::string> texts = arguments;
            std::vector<char*> argv;
            for (std::string& text : texts) argv.push_back(text.data());
            argv.push_back(nullptr);
            return SchedulerMain(static_cast<int>(texts.size()), argv.data());
        });
        machine.hiddenDialogs().AddTemplate(101);
    }

    // Runs the program's entry on the test's thread, as a command typed at a console.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "ErsmScheduler.exe");
        std::vector<char*> argv;
        for (std::string& text : arguments) argv.push_back(text.data());
        argv.push_back(nullptr);
        return SchedulerMain(static_cast<int>(arguments.size()), argv.data());
    }

    std::string Output() {
        sim::Process& main = machine.processes().MainProgram();
        std::lock_guard lock(main.mutex);
        return main.output;
    }
    std::string Errors() {
        sim::Process& main = machine.processes().MainProgram();
        std::lock_guard lock(main.mutex);
        return main.errors;
    }

    // The command lines the agent and the wiping tool were started with, in order.
    std::vector<std::string> Runs() {
        std::vector<std::string> runs;
        for (const auto& process : machine.processes().Processes()) {
            const std::wstring& path = process->start.applicationName;
            if (platform::EqualsIgnoreAsciiCase(path, kAgentPath) || platform::EqualsIgnoreAsciiCase(path, kToolPath)) {
                runs.push_back(process->start.commandLine);
            }
        }
        return runs;
    }

    std::shared_ptr<sim::Process> LastOf(const wchar_t* path) {
        const auto processes = machine.processes().ProcessesOf(path);
        return processes.empty() ? nullptr : processes.back();
    }

    // The installed service, as the install verb would leave it, and its start.
    void AddService() {
        sim::ServiceConfig config;
        config.name = "ErsmScheduler";
        config.displayName = "ErsmScheduler";
        config.serviceType = platform::SERVICE_WIN32_OWN_PROCESS | platform::SERVICE_INTERACTIVE_PROCESS;
        config.startType = platform::SERVICE_AUTO_START;
        config.imagePath = "\"C:\\Erasmark\\ErsmScheduler.exe\"";
        machine.services().Add(config);
    }
    platform::BOOL StartService() {
        using namespace platform;
        const ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
        const ScopedServiceHandle service(OpenServiceA(manager.get(), "ErsmScheduler", SERVICE_START));
        const BOOL started = StartServiceA(service.get(), 0, nullptr);
        machine.clock().Sleep(0);  // the service's threads settle
        return started;
    }
    platform::BOOL Control(platform::DWORD control, platform::SERVICE_STATUS* status = nullptr) {
        using namespace platform;
        const ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
        const ScopedServiceHandle service(OpenServiceA(manager.get(), "ErsmScheduler", SERVICE_ALL_ACCESS));
        SERVICE_STATUS ignored{};
        const BOOL sent = ControlService(service.get(), control, status != nullptr ? status : &ignored);
        machine.clock().Sleep(0);
        return sent;
    }
    platform::DWORD State() {
        const auto status = machine.services().Status("ErsmScheduler");
        return status ? status->dwCurrentState : 0;
    }

    AgentScript agent;  // first: the machine's threads may run it until the machine is gone
    sim::Machine machine;
    sim::ScopedActiveMachine active{machine};
};

}  // namespace ersm::testing
