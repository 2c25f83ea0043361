// The running service: status reports, stops across its threads, the timer of the hidden dialog.
#include <string>
#include <vector>

#include "platform/service_control.h"
#include "scheduler_machine.h"
#include "service_runtime.h"

namespace ersm::testing {
namespace {

using namespace platform;
using Strings = std::vector<std::string>;

struct Report {
    DWORD state;
    DWORD checkPoint;
    DWORD waitHint;
    DWORD controlsAccepted;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& report, std::ostream* out) {
    *out << "{state " << report.state << ", checkpoint " << report.checkPoint << ", hint " << report.waitHint
         << ", accepts " << report.controlsAccepted << "}";
}

class ServiceRuntimeTest : public SchedulerMachine {
protected:
    ServiceRuntimeTest() {
        AddService();
        agent.runsFor = kMinute;
    }
    std::vector<Report> Reports() {
        std::vector<Report> reports;
        for (const SERVICE_STATUS& status : machine.services().Reports("ErsmScheduler")) {
            EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
            EXPECT_EQ(status.dwWin32ExitCode, 0u);
            reports.push_back({status.dwCurrentState, status.dwCheckPoint, status.dwWaitHint, status.dwControlsAccepted});
        }
        return reports;
    }
    std::shared_ptr<sim::Process> Service() { return LastOf(kProgramPath); }
    std::uint64_t StartedAt() { return Service()->start.startedAt; }
    std::vector<std::uint64_t> CheckTimes() {
        std::vector<std::uint64_t> times;
        for (const auto& run : machine.processes().ProcessesOf(kAgentPath)) {
            if (run->start.commandLine == " 4") times.push_back(run->start.startedAt - StartedAt());
        }
        return times;
    }
};

TEST_F(ServiceRuntimeTest, ReportsStartPendingRunningStopPendingStopped) {
    ASSERT_TRUE(StartService());
    EXPECT_EQ(State(), SERVICE_RUNNING);
    EXPECT_EQ(machine.handles().OpenCount(), 1u);  // its stop event; the thread's handle is not kept
    SERVICE_STATUS status{};
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(Reports(), (std::vector<Report>{
                             {SERVICE_START_PENDING, 1, 3000, 0},
                             {SERVICE_RUNNING, 0, 0, SERVICE_ACCEPT_STOP},
                             {SERVICE_STOP_PENDING, 2, 0, SERVICE_ACCEPT_STOP},
                             {SERVICE_STOPPED, 0, 0, SERVICE_ACCEPT_STOP},
                         }));
    // The process ended with the dispatcher; nothing of it is left open, nothing was terminated.
    EXPECT_TRUE(machine.processes().HasEnded(*Service()));
    EXPECT_EQ(machine.processes().ExitCode(*Service()), 0u);
    EXPECT_EQ(machine.trace().Count("TerminateProcess"), 0u);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

// No stop is offered while the start is pending; when a report of the start fails, the service
// reports stopped and never runs a check.
TEST_F(ServiceRuntimeTest, AFailedStartPendingReportStopsTheServiceAtOnce) {
    machine.faults().Inject({.call = "SetServiceStatus"});
    ASSERT_TRUE(StartService());
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(Reports(), (std::vector<Report>{{SERVICE_STOPPED, 0, 0, SERVICE_ACCEPT_STOP}}));
    EXPECT_EQ(machine.trace().Count("CreateThread"), 0u);
}

TEST_F(ServiceRuntimeTest, AFailedRunningReportStartsNoThreadAndStops) {
    machine.faults().Inject({.call = "SetServiceStatus", .skip = 1});
    ASSERT_TRUE(StartService());
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(Reports(), (std::vector<Report>{{SERVICE_START_PENDING, 1, 3000, 0}, {SERVICE_STOPPED, 0, 0, SERVICE_ACCEPT_STOP}}));
    EXPECT_EQ(machine.trace().Count("CreateThread"), 0u);
}

TEST_F(ServiceRuntimeTest, AnInterrogationWhileStopIsPendingReportsTheNextCheckpoint) {
    // The stop event is not signalled, so the service stays stop pending.
    machine.faults().Inject({.call = "SetEvent"});
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
    EXPECT_EQ(State(), SERVICE_STOP_PENDING);
    ASSERT_TRUE(machine.services().SendControl("ErsmScheduler", SERVICE_CONTROL_INTERROGATE));
    machine.clock().Sleep(0);
    const std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[2], (Report{SERVICE_STOP_PENDING, 2, 0, SERVICE_ACCEPT_STOP}));
    EXPECT_EQ(reports[3], (Report{SERVICE_STOP_PENDING, 3, 0, SERVICE_ACCEPT_STOP}));
}

TEST_F(ServiceRuntimeTest, AFailedRegistrationReportsNothing) {
    machine.faults().Inject({.call = "RegisterServiceCtrlHandler"});
    ASSERT_TRUE(StartService());
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(machine.trace().Count("CreateThread"), 0u);
}

TEST_F(ServiceRuntimeTest, ChecksRunFiveMinutesAfterTheStartAndAfterTheLastCheckEnded) {
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(5 * kMinute - 1);
    EXPECT_TRUE(CheckTimes().empty());
    machine.clock().Sleep(1);
    EXPECT_EQ(CheckTimes(), (std::vector<std::uint64_t>{5 * kMinute}));
    // Each agent run lasts a minute; the next check comes five minutes after it ended.
    machine.clock().Sleep(6 * kMinute - 1);
    EXPECT_EQ(CheckTimes().size(), 1u);
    machine.clock().Sleep(1);
    EXPECT_EQ(CheckTimes(), (std::vector<std::uint64_t>{5 * kMinute, 11 * kMinute}));
}

TEST_F(ServiceRuntimeTest, AMissingAgentFileSkipsTheCheckAndSetsTheTimerAgain) {
    std::filesystem::remove(*machine.files().HostPath(kAgentPath));
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(5 * kMinute);
    EXPECT_TRUE(Runs().empty());
    machine.processes().InstallScript(kAgentPath, [this](const sim::ProcessStart& start) { return agent.Run(start); });
    machine.clock().Sleep(5 * kMinute);
    EXPECT_EQ(CheckTimes(), (std::vector<std::uint64_t>{10 * kMinute}));
}

TEST_F(ServiceRuntimeTest, AnInstallFolderTooLongForTheAgentsPathMeansNoCheck) {
    machine.registry().SetString("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", "C:\\" + std::string(250, 'x'),
                                 sim::RegistryView::Bits64);
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(11 * kMinute);
    EXPECT_EQ(machine.trace().Count("CreateProcess") + machine.trace().Count("CreateProcessAsUser"), 0u);
    EXPECT_EQ(machine.trace().Count("SetTimer"), 3u);  // at the start and after each tick
}

TEST_F(ServiceRuntimeTest, AStopDuringTheQuestionEndsTheAgentAndStartsNoTool) {
    agent.answers = {std::nullopt};  // answers only when it is ended
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(5 * kMinute);
    const auto question = LastOf(kAgentPath);
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(machine.processes().HasEnded(*question));
    EXPECT_EQ(machine.handles().OpenCount(), 2u);  // the stop event and the agent's process
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
    EXPECT_EQ(machine.processes().ExitCode(*question), 1u);
    EXPECT_EQ(Runs(), Strings({" 4"}));
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

TEST_F(ServiceRuntimeTest, AStopAfterACheckEndedTouchesNoHandleTheCheckClosed) {
    agent.answers = {1};  // nothing to do: the check ends and closes the agent's handle
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(6 * kMinute);
    ASSERT_EQ(Runs(), Strings({" 4"}));
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(machine.trace().Count("TerminateProcess"), 0u);
    for (const sim::TraceEntry& call : machine.trace().Calls("GetExitCodeProcess")) {
        EXPECT_NE(call.error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

TEST_F(ServiceRuntimeTest, AStopWhileTheToolRunsEndsTheTool) {
    agent.answers = {0};
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(6 * kMinute);
    EXPECT_EQ(Runs(), Strings({" 4", " schedule", " 5"}));
    const auto tool = LastOf(kToolPath);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
    EXPECT_EQ(machine.processes().ExitCode(*tool), 1u);
    EXPECT_EQ(State(), SERVICE_STOPPED);
    // A check after the stop would have sent " 6"; the stopped service sends nothing more.
    machine.clock().Sleep(20 * kMinute);
    EXPECT_EQ(Runs(), Strings({" 4", " schedule", " 5"}));
}

// A stop while a check still runs, with the service's process living on after it (its stop
// event is signalled only by a second stop): the check starts neither the question nor the
// wiping tool any more, which the stop could no longer end, and goes on as after a failed start.
struct LateStopCase {
    const char* what;
    bool toolEndsBeforeTheSecondCheck;
    bool agentCannotBeEnded;  // so it answers 0 after the stop
    std::uint64_t stopAt;     // after the service's start
    Strings runs;
    std::size_t handlesWhileStopPending;
};

void PrintTo(const LateStopCase& stop, std::ostream* out) { *out << stop.what; }

class LateStopTest : public ServiceRuntimeTest, public ::testing::WithParamInterface<LateStopCase> {};

TEST_P(LateStopTest, TheCheckStartsNothingTheStopCouldNotEnd) {
    const LateStopCase& stop = GetParam();
    // The first check: " 4" from 5 to 6 minutes, then the tool and " 5" until 7; the next at 12.
    agent.answers = {0};
    agent.reportsRunFor = kMinute;
    machine.faults().Inject({.call = "SetEvent"});
    if (stop.agentCannotBeEnded) {
        machine.faults().Inject({.call = "TerminateProcess", .target = kAgentPath, .error = ERROR_ACCESS_DENIED});
    }
    ASSERT_TRUE(StartService());
    if (stop.toolEndsBeforeTheSecondCheck) {
        machine.clock().Sleep(8 * kMinute);
        const auto tool = LastOf(kToolPath);
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(machine.processes().End(*tool, 0));
    }
    machine.clock().Sleep(StartedAt() + stop.stopAt - machine.clock().NowMilliseconds());
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
    ASSERT_EQ(State(), SERVICE_STOP_PENDING);
    machine.clock().Sleep(20 * kMinute);  // the check ends; the later ticks do nothing
    EXPECT_EQ(Runs(), stop.runs);
    // The stop event, and the handle of an ended tool, kept to see whether it still runs.
    EXPECT_EQ(machine.handles().OpenCount(), stop.handlesWhileStopPending);

    ASSERT_TRUE(machine.services().SendControl("ErsmScheduler", SERVICE_CONTROL_STOP));
    machine.clock().Sleep(0);
    EXPECT_EQ(State(), SERVICE_STOPPED);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LateStopTest,
    ::testing::Values(LateStopCase{"during the report of an ended wipe", true, false, 12 * kMinute + kMinute / 2,
                                   Strings{" 4", " schedule", " 5", " 6"}, 2},
                      LateStopCase{"between the answer 0 and the tool's start", false, true,
                                   5 * kMinute + kMinute / 2, Strings{" 4", " 5"}, 1}));

TEST_F(ServiceRuntimeTest, TheDialogsStayHidden) {
    ASSERT_TRUE(StartService());
    machine.clock().Sleep(6 * kMinute);
    const std::vector<sim::HiddenDialog> dialogs = machine.hiddenDialogs().Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].templateId, 101);
    EXPECT_FALSE(dialogs[0].modal);
    EXPECT_EQ(dialogs[0].timesShown, 0);
    EXPECT_EQ(dialogs[1].templateId, 101);
    EXPECT_TRUE(dialogs[1].modal);
    EXPECT_EQ(dialogs[1].owner, dialogs[0].window);
    // Shown once as its loop started, hidden by its first paint.
    EXPECT_EQ(dialogs[1].timesShown, 1);
    EXPECT_FALSE(dialogs[1].visible);
    const auto shows = machine.trace().Calls("ShowWindow");
    ASSERT_FALSE(shows.empty());
    EXPECT_EQ(shows[0].code, static_cast<DWORD>(SW_HIDE));
}

}  // namespace
}  // namespace ersm::testing
