// The machine's WMI service "Winmgmt" in each behaviour a test can give it, the service
// configuration command that enables it, and shell execute, which runs that command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/module.h"
#include "platform/service_control.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace {

using namespace platform;
using sim::SystemServiceBehaviour;

// Full path of sc.exe in the simulated system folder; process records are matched against it, and
// the disabled-service test checks that GetSystemDirectoryW builds exactly the same string.
const std::wstring kSc = std::wstring(sim::kSystemFolder) + L"\\sc.exe";

// Each test gets a fresh sim::Machine that is active for the fixture's lifetime, with the manager
// and Winmgmt handles already open, so every helper below works through service_ without reopening
// anything.
class WmiServiceTest : public ::testing::Test {
protected:
    // Members start in declaration order, so the machine is active before OpenSCManagerW runs and
    // manager_ is open before OpenServiceW uses it; reordering the fields would open handles
    // against no active machine.
    WmiServiceTest()
        : active_(machine_),
          manager_(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE)),
          service_(OpenServiceW(manager_.get(), L"Winmgmt", SERVICE_QUERY_STATUS | SERVICE_START)) {}

    // Each call is one status read; a service set to run after N reads counts these calls, so
    // tests call State a fixed number of times.
    DWORD State() {
        SERVICE_STATUS status{};
        EXPECT_TRUE(QueryServiceStatus(service_.get(), &status));
        return status.dwCurrentState;
    }
    // On failure StartServiceW returns FALSE and the reason is read from GetLastError: already
    // running, disabled, or access denied in these tests.
    BOOL Start() { return StartServiceW(service_.get(), 0, nullptr); }
    // What the service control manager's client sees of a start: the status read after each
    // wait, in virtual milliseconds.
    std::vector<DWORD> StatesAfter(const std::vector<DWORD>& waits) {
        std::vector<DWORD> states;
        for (const DWORD wait : waits) {
            // Waits add up from the start: {0, 0, 100, 200} reads at 0, 0, 100 and 300 virtual ms,
            // so only the fourth read passes 250 ms and sees SERVICE_RUNNING.
            Sleep(wait);
            states.push_back(State());
        }
        return states;
    }
    // Setting a behaviour leaves Winmgmt stopped again even after a previous case left it running,
    // which the table-driven test relies on when it checks SERVICE_STOPPED at the top of every
    // case.
    void Behave(SystemServiceBehaviour behaviour) {
        machine_.services().SetSystemServiceBehaviour(sim::kWmiServiceName, behaviour);
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    ScopedServiceHandle manager_;
    ScopedServiceHandle service_;
};

TEST_F(WmiServiceTest, EveryMachineRunsWinmgmt) {
    ASSERT_TRUE(manager_);
    ASSERT_TRUE(service_);
    EXPECT_EQ(State(), SERVICE_RUNNING);
    EXPECT_FALSE(Start());
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    // Names compare without regard to case; a handle does only what it was opened for.
    const ScopedServiceHandle queryOnly(OpenServiceW(manager_.get(), L"winmgmt", SERVICE_QUERY_STATUS));
    ASSERT_TRUE(queryOnly);
    EXPECT_FALSE(StartServiceW(queryOnly.get(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The trace keeps the access each OpenSCManager call asked for, so this confirms the fixture
    // requested GENERIC_EXECUTE and nothing wider.
    EXPECT_EQ(machine_.trace().Calls("OpenSCManager").front().access, GENERIC_EXECUTE);
}

TEST_F(WmiServiceTest, AStoppedServiceRunsWhenItsTimeOrItsStatusReadsHaveCome) {
    struct Case {
        const char* name;
        SystemServiceBehaviour behaviour;
        std::vector<DWORD> waits;
        std::vector<DWORD> states;
    };
    // In "at the third read" only reads after Start count, so the first two are pending and the
    // third and later are running; in "never" the state stays pending after 5500 ms in total.
    const Case cases[] = {
        {"at once", SystemServiceBehaviour::StoppedRunningAfter(0), {0}, {SERVICE_RUNNING}},
        {"after 250 ms", SystemServiceBehaviour::StoppedRunningAfter(250), {0, 0, 100, 200},
         {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING}},
        {"at the third read", SystemServiceBehaviour::StoppedRunningAfterStatusReads(3), {0, 0, 0, 0},
         {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_RUNNING}},
        {"never", SystemServiceBehaviour::NeverRunning(), {0, 500, 5000},
         {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_START_PENDING}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Behave(c.behaviour);
        EXPECT_EQ(State(), SERVICE_STOPPED);
        EXPECT_EQ(State(), SERVICE_STOPPED) << "reads before the start do not count";
        ASSERT_TRUE(Start());
        EXPECT_EQ(StatesAfter(c.waits), c.states);
        // A second start fails as already running even while the service is only start-pending, as
        // the "never" case shows.
        EXPECT_FALSE(Start());
        EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    }
}

TEST_F(WmiServiceTest, ADisabledServiceStartsOnceTheConfigurationCommandEnablesIt) {
    Behave(SystemServiceBehaviour::DisabledUntilConfigured());
    EXPECT_FALSE(Start());
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    EXPECT_EQ(State(), SERVICE_STOPPED);

    wchar_t folder[MAX_PATH] = {};
    // The returned length excludes the terminator, so the string is cut there rather than at
    // MAX_PATH.
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    const std::wstring sc = std::wstring(folder, length) + L"\\sc.exe";
    EXPECT_EQ(sc, kSc);
    // sc wants a space after "start="; the next test shows that "start=auto" is rejected. A
    // ShellExecute result above 32 means the program was started.
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, sc.c_str(), L"config Winmgmt start= auto", nullptr, SW_HIDE);
    EXPECT_GT(ShellExecuteResult(result), 32);
    // The start type has changed by the time ShellExecuteW returns, even though the sc process has
    // not yet ended.
    EXPECT_EQ(machine_.services().Config(sim::kWmiServiceName)->startType, SERVICE_AUTO_START);

    // The command ran hidden, as the caller, and nobody waited for it.
    const auto runs = machine_.processes().ProcessesOf(kSc);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->start.call, "ShellExecute");
    // The recorded command line puts the resolved path in double quotes and appends the parameters
    // after a space.
    EXPECT_EQ(runs[0]->start.commandLine, "\"C:\\Windows\\system32\\sc.exe\" config Winmgmt start= auto");
    EXPECT_EQ(runs[0]->start.showCommand, SW_HIDE);
    EXPECT_FALSE(machine_.processes().HasEnded(*runs[0]));
    // Advancing the virtual clock by 100 ms is enough for the sc run to end, and then its exit
    // code can be read.
    Sleep(100);
    EXPECT_EQ(machine_.processes().ExitCode(*runs[0]), 0u);

    EXPECT_TRUE(Start());
    EXPECT_EQ(State(), SERVICE_RUNNING);
}

// Each case starts a new sc process, and back() reads the latest one. Only the first case
// succeeds, so the start type ends as demand start, which shows that the failing cases left it
// alone.
TEST_F(WmiServiceTest, TheConfigurationCommandKnowsOnlyStartTypesOfServicesThatExist) {
    struct Case {
        const wchar_t* parameters;
        DWORD exitCode;
    };
    const Case cases[] = {
        {L"config Winmgmt start= demand", 0},
        {L"config Winmgmt depend= auto", ERROR_INVALID_PARAMETER},
        {L"config NoSuchService start= auto", ERROR_SERVICE_DOES_NOT_EXIST},
        {L"config Winmgmt start=auto", ERROR_INVALID_PARAMETER},
        {L"config Winmgmt start= sometimes", ERROR_INVALID_PARAMETER},
        {L"stop Winmgmt", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.parameters));
        // A bare "sc" with nothing planted resolves to kSc in the system folder, the path
        // ProcessesOf looks up.
        ASSERT_GT(ShellExecuteResult(ShellExecuteW(nullptr, nullptr, L"sc", c.parameters, nullptr, SW_HIDE)), 32);
        Sleep(100);
        EXPECT_EQ(machine_.processes().ExitCode(*machine_.processes().ProcessesOf(kSc).back()), c.exitCode);
    }
    EXPECT_EQ(machine_.services().Config(sim::kWmiServiceName)->startType, SERVICE_DEMAND_START);
}

// A name without a folder is looked for beside the caller's program, then in its current
// folder, then in the system folder; the program runs in the folder it is given, else in the
// caller's.
TEST_F(WmiServiceTest, ShellExecuteLooksABareNameUpBesideTheProgramThenInTheCurrentFolder) {
    const std::wstring besideProgram = L"C:\\Oculon\\sc.exe";
    const std::wstring inCurrentFolder = L"C:\\Work\\sc.exe";
    struct Case {
        const char* name;
        std::vector<std::wstring> planted;
        const wchar_t* file;
        std::wstring runs;
    };
    // Cases in order: the current folder beats the system folder, the program's folder beats the
    // current folder, an explicit .exe resolves the same way, and a folder named sc.exe (made by
    // planting a file inside it) is skipped.
    const Case cases[] = {
        {"nothing planted", {}, L"sc", kSc},
        {"in the current folder", {inCurrentFolder}, L"sc", inCurrentFolder},
        {"beside the program and in the current folder", {inCurrentFolder, besideProgram}, L"sc", besideProgram},
        {"named with its extension", {besideProgram}, L"sc.exe", besideProgram},
        {"a folder of that name is no program", {L"C:\\Oculon\\sc.exe\\x"}, L"sc", kSc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own machine so planted programs do not carry over. The call after
        // the loop needs the fixture's machine active again once this scope ends.
        sim::Machine machine;
        sim::ScopedActiveMachine active(machine);
        machine.processes().SetMainCurrentFolder(L"C:\\Work");
        // Planting installs a script at the path, so that path exists as a runnable program.
        for (const std::wstring& path : c.planted) machine.processes().InstallScript(path, [](const sim::ProcessStart&) {
            return sim::ScriptedRun{0, 0};
        });
        ASSERT_GT(ShellExecuteResult(ShellExecuteW(nullptr, nullptr, c.file, L"query Winmgmt", nullptr, SW_HIDE)), 32);
        const auto runs = machine.processes().Processes();
        ASSERT_EQ(runs.size(), 1u);
        // Both sides go through CanonicalWindowsPath, so two spellings of the same path compare
        // equal.
        EXPECT_EQ(sim::CanonicalWindowsPath(runs[0]->start.applicationName), sim::CanonicalWindowsPath(c.runs));
        EXPECT_EQ(runs[0]->start.currentFolder, L"C:\\Work");
    }

    // A directory argument overrides the caller's current folder as the new process's folder; the
    // parameters may be null.
    ASSERT_GT(ShellExecuteResult(ShellExecuteW(nullptr, nullptr, L"sc", nullptr, L"C:\\Windows", SW_HIDE)), 32);
    EXPECT_EQ(machine_.processes().Processes().back()->start.currentFolder, L"C:\\Windows");
}

TEST_F(WmiServiceTest, ShellExecuteRefusesWhatItCannotRun) {
    struct Case {
        const wchar_t* operation;
        const wchar_t* file;
        std::intptr_t result;
    };
    // Results by case: a missing file in an existing folder gives SE_ERR_FNF, a missing folder
    // gives SE_ERR_PNF, an unknown bare name and an empty string give SE_ERR_FNF, and the "print"
    // verb on sc.exe has no association.
    const Case cases[] = {
        {nullptr, L"C:\\Windows\\system32\\nosuch.exe", SE_ERR_FNF},
        {nullptr, L"C:\\NoSuchFolder\\sc.exe", SE_ERR_PNF},
        {nullptr, L"nosuch", SE_ERR_FNF},
        {nullptr, L"", SE_ERR_FNF},
        {L"print", kSc.c_str(), SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.file));
        EXPECT_EQ(ShellExecuteResult(ShellExecuteW(nullptr, c.operation, c.file, nullptr, nullptr, SW_HIDE)), c.result);
    }
    // None of the refused calls started a process, yet each one is traced; the last one is the
    // print of kSc, recorded with a false result.
    EXPECT_TRUE(machine_.processes().Processes().empty());
    const sim::TraceEntry last = machine_.trace().Calls("ShellExecute").back();
    EXPECT_EQ(last.target, kSc);
    EXPECT_FALSE(last.result);
}

}  // namespace
