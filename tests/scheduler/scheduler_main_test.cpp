// The program entry and its verbs: install, remove, reinstall, and the start as the service.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/service_dispatcher.h"
#include "platform/sync.h"
#include "scheduler_machine.h"

namespace ersm::testing {
namespace {

using namespace platform;
using Strings = std::vector<std::string>;

// This is the console output of an install that creates the service and sets its description.
constexpr char kInstalled[] = "ErsmScheduler Service installed.\nService description updated successfully.\n";

// A stand-in for a running service that takes its time to stop, or goes back to running.
namespace stand_in {

// This state is shared by Program, Main and Handler. InstallStandIn sets stopTakes and
// goesBackToRunning before the service starts. Main sets statusHandle before any Report.
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;
// The milliseconds Main sleeps between the stop request and its final report.
DWORD stopTakes = 0;
bool goesBackToRunning = false;

// Fields in order: own-process type, the state, stop accepted, then zero exit codes, checkpoint
// and wait hint.
void Report(DWORD state) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    SetServiceStatus(statusHandle, &status);
}

// Reports STOP_PENDING before waking Main, so the remove verb's first status query already sees
// the stop under way.
void PLATFORM_STDCALL Handler(DWORD control) {
    if (control != SERVICE_CONTROL_STOP) return;
    Report(SERVICE_STOP_PENDING);
    SetEvent(stopRequested);
}

// Blocks until Handler signals a stop. With goesBackToRunning it then reports RUNNING instead of
// STOPPED, so the stop never completes.
void PLATFORM_STDCALL Main(DWORD, char**) {
    statusHandle = RegisterServiceCtrlHandlerA("ErsmScheduler", Handler);
    Report(SERVICE_RUNNING);
    WaitForSingleObject(stopRequested, INFINITE);
    Sleep(stopTakes);
    Report(goesBackToRunning ? SERVICE_RUNNING : SERVICE_STOPPED);
}

// Plays the service's program: hands the dispatcher a one-entry table and returns 1 when the
// dispatcher fails.
int Program(const std::vector<std::string>&) {
    char name[] = "ErsmScheduler";
    const SERVICE_TABLE_ENTRYA table[] = {{name, &Main}, {nullptr, nullptr}};
    // A manual-reset event, created unsignaled before the dispatcher can run Main or Handler.
    stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const BOOL ran = StartServiceCtrlDispatcherA(table);
    CloseHandle(stopRequested);
    return ran ? 0 : 1;
}

}  // namespace stand_in

class SchedulerMainTest : public SchedulerMachine {
protected:
    void InstallStandIn(DWORD stopTakes, bool goesBackToRunning) {
        stand_in::stopTakes = stopTakes;
        stand_in::goesBackToRunning = goesBackToRunning;
        machine.processes().InstallProgram(L"C:\\StandIn\\Service.exe", &stand_in::Program);
        sim::ServiceConfig config;
        config.name = config.displayName = "ErsmScheduler";
        config.imagePath = "C:\\StandIn\\Service.exe";
        machine.services().Add(config);
        ASSERT_TRUE(StartService());
    }
    // Deletes the whole Erasmark key in the given view, taking FilePath with it.
    void RemoveFilePath(sim::RegistryView view = sim::RegistryView::Bits64) {
        ASSERT_EQ(machine.registry().DeleteKey(machine.registry().StoredPath("HKEY_CLASSES_ROOT\\Erasmark", view)), 0u);
    }
};

struct VerbCase {
    // installs means the run must print kInstalled and leave the service created.
    // connectsAsService means the run falls through to the service dispatcher.
    std::vector<std::string> arguments;
    bool installs;
    bool connectsAsService;
};

class VerbMatchingTest : public SchedulerMainTest, public ::testing::WithParamInterface<VerbCase> {};

TEST_P(VerbMatchingTest, VerbsFollowOneDashOrSlashWhateverTheirCase) {
    const VerbCase& verb = GetParam();
    EXPECT_EQ(Run(verb.arguments), 0);
    // Lets a service started by the install verb settle before output and services are read.
    machine.clock().Sleep(0);
    EXPECT_EQ(Output(), verb.installs ? kInstalled : "");
    EXPECT_EQ(machine.services().Exists("ErsmScheduler"), verb.installs);
    // Outside the service control manager the dispatcher fails at once (the service that
    // the install verb started connects).
    std::size_t refused = 0;
    // Only a run outside the service manager fails to connect. The service that install starts
    // connects without this error, so it adds nothing to the count.
    for (const sim::TraceEntry& entry : machine.trace().Calls("StartServiceCtrlDispatcher")) {
        if (entry.error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) ++refused;
    }
    EXPECT_EQ(refused, verb.connectsAsService ? 1u : 0u);
}

// "--install" (two dashes) and "/" (no verb) match nothing and start nothing. "install" without a
// dash and an empty argument list both go to the service start. Arguments after a verb are
// ignored.
INSTANTIATE_TEST_SUITE_P(Verbs, VerbMatchingTest,
                         ::testing::Values(VerbCase{{"-install"}, true, false}, VerbCase{{"/INSTALL"}, true, false},
                                           VerbCase{{"-InStAlL", "ignored"}, true, false},
                                           VerbCase{{"--install"}, false, false}, VerbCase{{"-bogus"}, false, false},
                                           VerbCase{{"/"}, false, false}, VerbCase{{"install"}, false, true},
                                           VerbCase{{}, false, true}));

TEST_F(SchedulerMainTest, InstallCreatesDescribesAndStartsTheService) {
    EXPECT_EQ(Run({"-install"}), 0);
    machine.clock().Sleep(0);  // the service's threads settle
    EXPECT_EQ(Output(), kInstalled);
    const auto config = machine.services().Config("ErsmScheduler");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->displayName, "ErsmScheduler");
    EXPECT_EQ(config->serviceType, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
    EXPECT_EQ(config->startType, SERVICE_AUTO_START);
    EXPECT_EQ(config->errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(config->imagePath, "\"C:\\Erasmark\\ErsmScheduler.exe\"");
    EXPECT_TRUE(config->loadOrderGroup.empty());
    EXPECT_TRUE(config->dependencies.empty());
    EXPECT_TRUE(config->account.empty());  // the local system account
    EXPECT_FALSE(config->hasPassword);
    EXPECT_EQ(config->description, "Provide the backend to Erasmark");
    // The program the manager started runs as the service.
    EXPECT_EQ(State(), SERVICE_RUNNING);
    const auto service = LastOf(kProgramPath);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->start.commandLine, "\"C:\\Erasmark\\ErsmScheduler.exe\"");

    // The description is set only after the service has been created and started.
    std::vector<std::string> order;
    for (const sim::TraceEntry& entry : machine.trace().Entries()) {
        if (entry.call == "CreateService" || entry.call == "StartService" || entry.call == "ChangeServiceConfig2") {
            order.push_back(entry.call);
        }
    }
    EXPECT_EQ(order, Strings({"CreateService", "StartService", "ChangeServiceConfig2"}));
    // The first OpenService asks only to change the configuration, for the description step.
    EXPECT_EQ(machine.trace().Calls("OpenSCManager")[0].access, SC_MANAGER_ALL_ACCESS);
    EXPECT_EQ(machine.trace().Calls("OpenService")[0].access, SERVICE_CHANGE_CONFIG);
}

TEST_F(SchedulerMainTest, InstallOverAnInstalledServiceStillDescribesIt) {
    AddService();
    EXPECT_EQ(Run({"-install"}), 0);
    // "CreateService failed" has no line break, so the next message follows on the same line.
    EXPECT_EQ(Output(), "CreateService failedService description updated successfully.\n");
    EXPECT_EQ(machine.services().Config("ErsmScheduler")->description, "Provide the backend to Erasmark");
    EXPECT_EQ(machine.trace().Count("StartService"), 0u);
}

// A failed service-control call: its message, then the verb goes on with what it can still do.
struct VerbFailureCase {
    std::string verb;
    // The service is added, stopped, before the verb runs.
    bool installed;  // the service is there, stopped
    sim::Fault fault;
    std::string output;
    bool installedAfter;
    // The agent command lines expected afterwards; a remove still sends " 7" when a call fails.
    Strings agentRuns;
};

class VerbFailureTest : public SchedulerMainTest, public ::testing::WithParamInterface<VerbFailureCase> {};

TEST_P(VerbFailureTest, AFailedCallIsReportedAndTheVerbGoesOn) {
    const VerbFailureCase& failure = GetParam();
    if (failure.installed) AddService();
    machine.faults().Inject(failure.fault);
    EXPECT_EQ(Run({failure.verb}), 0);
    machine.clock().Sleep(0);
    EXPECT_EQ(Output(), failure.output);
    EXPECT_EQ(machine.services().Exists("ErsmScheduler"), failure.installedAfter);
    EXPECT_EQ(Runs(), failure.agentRuns);
    // (A service that the install verb started keeps handles of its own.)
    if (failure.verb == "-remove") {
        EXPECT_EQ(machine.handles().OpenCount(), 0u);
    }
}

constexpr int kForever = sim::Fault::kForever;

// With OpenSCManager failing every time, install prints two messages, the second with error 5
// (access denied). A single failing ChangeServiceConfig2 still leaves the service installed.
INSTANTIATE_TEST_SUITE_P(
    Failures, VerbFailureTest,
    ::testing::Values(
        VerbFailureCase{"-install", false,
                        {.call = "OpenSCManager", .count = kForever, .error = ERROR_ACCESS_DENIED},
                        "OpenSCManager failedOpenSCManager failed (5)\n", false, {}},
        VerbFailureCase{"-install", false,
                        {.call = "ChangeServiceConfig2", .error = ERROR_ACCESS_DENIED},
                        "ErsmScheduler Service installed.\nChangeServiceConfig2 failed\n", true, {}},
        VerbFailureCase{"-remove", true,
                        {.call = "OpenSCManager", .error = ERROR_ACCESS_DENIED},
                        "OpenSCManager failed.\n", true, {" 7"}},
        VerbFailureCase{"-remove", true,
                        {.call = "DeleteService", .error = ERROR_ACCESS_DENIED},
                        "DeleteService failed.\n", true, {" 7"}}));

TEST_F(SchedulerMainTest, AProgramPathCutByItsBufferIsNotInstalled) {
    // The path is 3 + 520 + 4 = 527 characters, past the 512-byte buffer. Install refuses, and the
    // later OpenService reports 1060 (the service does not exist).
    machine.SetModulePath(L"C:\\" + std::wstring(520, L'p') + L".exe");  // does not fit 512 bytes
    EXPECT_EQ(Run({"-install"}), 0);
    EXPECT_EQ(Output(), "Unable to install Vantrel\nOpenService failed (1060)\n");
}

TEST_F(SchedulerMainTest, RemoveOfAStoppedServiceDeletesItAndTellsTheAgent) {
    AddService();
    EXPECT_EQ(Run({"-remove"}), 0);
    EXPECT_EQ(Output(), "ErsmScheduler Service removed.\n");
    EXPECT_FALSE(machine.services().Exists("ErsmScheduler"));
    EXPECT_EQ(Runs(), Strings({" 7"}));
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

TEST_F(SchedulerMainTest, RemoveOfTheRunningServiceStopsItFirst) {
    AddService();
    ASSERT_TRUE(StartService());
    EXPECT_EQ(Run({"/remove"}), 0);
    // "Service." with no extra dot means the stop had already finished at the first check.
    EXPECT_EQ(Output(), "Stopping ErsmScheduler Service.\nVantrel stopped.\nErsmScheduler Service removed.\n");
    EXPECT_FALSE(machine.services().Exists("ErsmScheduler"));
    EXPECT_TRUE(machine.processes().HasEnded(*LastOf(kProgramPath)));
    EXPECT_EQ(Runs(), Strings({" 7"}));
}

TEST_F(SchedulerMainTest, RemoveOfAMissingServiceStillTellsTheAgent) {
    EXPECT_EQ(Run({"-remove"}), 0);
    // Even with no service to open, the agent still hears " 7".
    EXPECT_EQ(Output(), "OpenService failed.\n");
    EXPECT_EQ(Runs(), Strings({" 7"}));
}

TEST_F(SchedulerMainTest, TheStopWaitWritesADotForEachSecondTheStopIsPending) {
    InstallStandIn(2500, false);
    EXPECT_EQ(Run({"-remove"}), 0);
    // Pending at one and two seconds, stopped at three.
    EXPECT_EQ(Output(), "Stopping ErsmScheduler Service...\nVantrel stopped.\nErsmScheduler Service removed.\n");
    EXPECT_EQ(machine.trace().Count("Sleep"), 4u);  // three of the verb, one of the stand-in
}

TEST_F(SchedulerMainTest, AStopThatDoesNotEndIsReportedAndTheServiceStillDeleted) {
    InstallStandIn(1500, true);
    EXPECT_EQ(Run({"-remove"}), 0);
    EXPECT_EQ(Output(),
              "Stopping ErsmScheduler Service..\nFailed to stop ErsmScheduler Service.\nErsmScheduler Service removed.\n");
    EXPECT_EQ(Runs(), Strings({" 7"}));
}

// Unlike -remove, the agent is not told, and nothing is created again.
TEST_F(SchedulerMainTest, ReinstallOnlyRemoves) {
    AddService();
    EXPECT_EQ(Run({"-reinstall"}), 0);
    EXPECT_EQ(Output(), "ErsmScheduler Service removed.\n");
    EXPECT_FALSE(machine.services().Exists("ErsmScheduler"));
    EXPECT_EQ(machine.trace().Count("CreateService"), 0u);
    EXPECT_TRUE(Runs().empty());
}

TEST_F(SchedulerMainTest, RemoveWithAnAgentPathTooLongForItsBufferStartsNoAgent) {
    // The folder is 253 characters. Adding "\ErsmAgent.exe" (14 characters) gives 267, past the
    // 259 that fit.
    machine.registry().SetString("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", "C:\\" + std::string(250, 'x'),
                                 sim::RegistryView::Bits64);
    EXPECT_EQ(Run({"-remove"}), 0);
    EXPECT_EQ(machine.trace().Count("CreateProcess"), 0u);
}

// A FilePath that names no folder the programs could be in.
struct NoFolderCase {
    const char* what;
    std::optional<std::string> stored;  // the value's bytes; none: the key is missing
};

void PrintTo(const NoFolderCase& folder, std::ostream* out) { *out << folder.what; }

class NoFolderTest : public SchedulerMainTest, public ::testing::WithParamInterface<NoFolderCase> {};

// Install, remove and the plain start each end before any service-manager or dispatcher call,
// leaving no output and no errors. The service the manager starts stops without registering a
// handler, so StartService reports failure.
TEST_P(NoFolderTest, EveryStartEndsAtOnceInSilence) {
    const NoFolderCase& folder = GetParam();
    if (folder.stored) {
        const std::string key = machine.registry().StoredPath("HKEY_CLASSES_ROOT\\Erasmark", sim::RegistryView::Bits64);
        machine.registry().SetValue(key, "FilePath", {REG_SZ, {folder.stored->begin(), folder.stored->end()}});
    } else {
        RemoveFilePath();
    }
    AddService();
    for (const std::vector<std::string>& arguments : {Strings{"-install"}, Strings{"-remove"}, Strings{}}) {
        EXPECT_EQ(Run(arguments), 0);
    }
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(machine.trace().Count("OpenSCManager"), 0u);
    EXPECT_EQ(machine.trace().Count("StartServiceCtrlDispatcher"), 0u);
    EXPECT_TRUE(machine.services().Exists("ErsmScheduler"));
    EXPECT_TRUE(Runs().empty());
    // A service started without it ends before it connects.
    EXPECT_FALSE(StartService());
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(machine.trace().Count("RegisterServiceCtrlHandler"), 0u);
}

// "empty" is a single NUL byte. The third case is 3 + 257 = 260 bytes with no terminator. The
// fourth is 304 bytes, NUL included.
INSTANTIATE_TEST_SUITE_P(
    FilePaths, NoFolderTest,
    ::testing::Values(NoFolderCase{"missing", std::nullopt}, NoFolderCase{"empty", std::string(1, '\0')},
                      // The registry read hands it back unterminated, as it fills the buffer.
                      NoFolderCase{"260 bytes without their zero", "C:\\" + std::string(257, 'x')},
                      NoFolderCase{"longer than the buffer", "C:\\" + std::string(300, 'x') + '\0'}));

struct ViewCase {
    bool windowsIs64Bit;
    sim::RegistryView storedIn;
    // found is shown by the run reaching AfxWinInit.
    bool found;
    REGSAM openedWith;  // RegOpenKeyA asks for the most access the caller may have
};

class RegistryViewTest : public SchedulerMainTest, public ::testing::WithParamInterface<ViewCase> {};

// "-bogus" matches no verb, so the registry check is the only work observed. On 64-bit Windows the
// key is opened in the 64-bit view, so a value stored only in the 32-bit view is not found.
TEST_P(RegistryViewTest, FilePathIsReadThroughTheSixtyFourBitViewOnSixtyFourBitWindows) {
    const ViewCase& view = GetParam();
    RemoveFilePath();
    machine.version().is64Bit = view.windowsIs64Bit;
    machine.registry().SetString("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", "C:\\Erasmark", view.storedIn);
    EXPECT_EQ(Run({"-bogus"}), 0);
    EXPECT_EQ(machine.trace().Count("AfxWinInit"), view.found ? 1u : 0u);
    const auto opens = machine.trace().Calls("RegOpenKey");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].access, view.openedWith);
}

INSTANTIATE_TEST_SUITE_P(Views, RegistryViewTest,
                         ::testing::Values(ViewCase{true, sim::RegistryView::Bits64, true, KEY_READ | KEY_WOW64_64KEY},
                                           ViewCase{true, sim::RegistryView::Bits32, false, KEY_READ | KEY_WOW64_64KEY},
                                           ViewCase{false, sim::RegistryView::Default, true, MAXIMUM_ALLOWED}));

TEST_F(SchedulerMainTest, TheProgramLeavesItsConsoleBeforeAnythingElse) {
    Run({"-bogus"});
    const auto entries = machine.trace().Entries();
    ASSERT_FALSE(entries.empty());
    // FreeConsole must come before every other traced call, the registry read included.
    EXPECT_EQ(entries[0].call, "FreeConsole");
}

TEST_F(SchedulerMainTest, AClassLibraryThatCannotStartEndsWithOne) {
    machine.faults().Inject({.call = "AfxWinInit"});
    // A failed class-library start returns 1 and prints to the error stream, before any service
    // manager is opened.
    EXPECT_EQ(Run({"-install"}), 1);
    EXPECT_EQ(Errors(), "Fatal Error: MFC initialization failed\n");
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(machine.trace().Count("OpenSCManager"), 0u);
}

}  // namespace
}  // namespace ersm::testing
