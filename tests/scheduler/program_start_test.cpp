// The schedule check and the start of programs in the console session.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "program_start.h"
#include "scheduler_machine.h"

namespace ersm::testing {
namespace {

using namespace platform;
using Strings = std::vector<std::string>;

class ProgramStartTest : public SchedulerMachine {
protected:
    ProgramStartTest() {
        CopyFolder("C:\\Erasmark");
        // The checks run on the service's user-interface thread, as the local system in session 0.
        machine.processes().SetMainIdentity(0, true);
    }
    static void CopyFolder(const std::string& folder) {
        ASSERT_LT(folder.size(), sizeof(InstallFolder));
        folder.copy(InstallFolder, folder.size());
        InstallFolder[folder.size()] = '\0';
    }
    void Check() { RunScheduleCheck(kAgentPathText, CheckSchedule); }
    void EndTool(DWORD exitCode = 0) {
        const auto tool = LastOf(kToolPath);
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(machine.processes().End(*tool, exitCode));
    }
};

TEST_F(ProgramStartTest, ProgramsStartInTheConsoleSessionOnVersionSix) {
    machine.version().major = 6;
    machine.version().minor = 1;
    machine.processes().SetConsoleSessionId(3);
    RunAgentAndWait(kAgentPathText, WipeStarted);

    const auto agentRun = LastOf(kAgentPath);
    ASSERT_NE(agentRun, nullptr);
    EXPECT_EQ(agentRun->start.call, "CreateProcessAsUser");
    EXPECT_EQ(agentRun->start.sessionId, 3u);
    EXPECT_TRUE(agentRun->start.localSystem);  // the service's own account
    EXPECT_EQ(agentRun->start.commandLine, " 5");
    EXPECT_EQ(agentRun->start.applicationName, kAgentPath);
    EXPECT_EQ(agentRun->start.creationFlags, CREATE_NEW_CONSOLE);
    // The service's own token, copied as a primary token and moved to the console session.
    const auto opens = machine.trace().Calls("OpenProcessToken");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].access, TOKEN_ALL_ACCESS);
    const auto copies = machine.trace().Calls("DuplicateTokenEx");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].access, TOKEN_ALL_ACCESS);
    EXPECT_EQ(copies[0].flags, static_cast<DWORD>(SecurityAnonymous));
    EXPECT_EQ(copies[0].code, static_cast<DWORD>(TokenPrimary));
    const auto moves = machine.trace().Calls("SetTokenInformation");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(moves[0].result);
    EXPECT_EQ(moves[0].code, static_cast<DWORD>(TokenSessionId));
    // kernel32 was loaded to ask for the console session and freed again; tokens and handles
    // are all closed again.
    const auto loads = machine.trace().Calls("LoadLibrary");
    const auto frees = machine.trace().Calls("FreeLibrary");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].target, L"kernel32.dll");
    ASSERT_EQ(frees.size(), 1u);
    EXPECT_TRUE(frees[0].result);
    EXPECT_EQ(frees[0].position, loads[0].position);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

TEST_F(ProgramStartTest, ProgramsStartPlainlyOnOtherVersions) {
    for (const DWORD major : {5u, 10u}) {
        SCOPED_TRACE(major);
        machine.version().major = major;
        RunAgentAndWait(kAgentPathText, WipeFinished);
        const auto agentRun = LastOf(kAgentPath);
        ASSERT_NE(agentRun, nullptr);
        EXPECT_EQ(agentRun->start.call, "CreateProcess");
        EXPECT_EQ(agentRun->start.sessionId, 0u);
        EXPECT_EQ(agentRun->start.commandLine, " 6");
        EXPECT_EQ(agentRun->start.applicationName, kAgentPath);
    }
    EXPECT_EQ(machine.trace().Count("CreateProcessAsUser"), 0u);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

// On version 6, where the session or the start as user cannot be had.
struct SessionStartCase {
    const char* what;
    DWORD callerSession;
    bool callerIsLocalSystem;
    const char* refusedCall;  // a fault on this call, or null
    std::string startedBy;
    DWORD startedInSession;
};

void PrintTo(const SessionStartCase& start, std::ostream* out) { *out << start.what; }

class SessionStartTest : public ProgramStartTest, public ::testing::WithParamInterface<SessionStartCase> {};

TEST_P(SessionStartTest, TheProgramStillStarts) {
    const SessionStartCase& start = GetParam();
    machine.version().major = 6;
    machine.processes().SetConsoleSessionId(3);
    machine.processes().SetMainIdentity(start.callerSession, start.callerIsLocalSystem);
    if (start.refusedCall != nullptr) machine.faults().Inject({.call = start.refusedCall, .error = ERROR_ACCESS_DENIED});
    RunAgentAndWait(kAgentPathText, ServiceRemoved);
    const auto agentRun = LastOf(kAgentPath);
    ASSERT_NE(agentRun, nullptr);
    EXPECT_EQ(agentRun->start.call, start.startedBy);
    EXPECT_EQ(agentRun->start.sessionId, start.startedInSession);
    EXPECT_EQ(agentRun->start.commandLine, " 7");
    EXPECT_EQ(machine.processes().ProcessesOf(kAgentPath).size(), 1u);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SessionStartTest,
    ::testing::Values(
        // The remove verb runs as an administrator, who may not move a token to another
        // session: the copy of its token starts the program in its own session.
        SessionStartCase{"administrator", 1, false, nullptr, "CreateProcessAsUser", 1},
        SessionStartCase{"no token", 0, true, "OpenProcessToken", "CreateProcess", 0},
        SessionStartCase{"start as user refused", 0, true, "CreateProcessAsUser", "CreateProcess", 0}));

TEST_F(ProgramStartTest, AnAgentThatAnswersNonzeroStartsNothing) {
    agent.laterAnswers = 1;
    Check();
    EXPECT_EQ(Runs(), Strings({" 4"}));
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

TEST_F(ProgramStartTest, ToolStillRunningGetsNoSecondStartButTheAgentHearsOfEachTry) {
    agent.laterAnswers = 0;
    Check();
    Check();
    Check();
    EXPECT_EQ(Runs(), Strings({" 4", " schedule", " 5", " 4", " 5", " 4", " 5"}));
    EXPECT_EQ(machine.processes().ProcessesOf(kToolPath).size(), 1u);
    EXPECT_EQ(machine.handles().OpenCount(), 1u);  // the tool's, kept to see whether it runs
}

TEST_F(ProgramStartTest, TheEndOfAWipeIsReportedBeforeTheNextQuestion) {
    agent.answers = {0};
    Check();
    EXPECT_EQ(Runs(), Strings({" 4", " schedule", " 5"}));
    Check();  // the tool still runs: nothing to report yet
    EndTool();
    Check();
    Check();
    EXPECT_EQ(Runs(), Strings({" 4", " schedule", " 5", " 4", " 6", " 4", " 4"}));
}

TEST_F(ProgramStartTest, AMissingToolIsNotStartedNorReported) {
    std::filesystem::remove(*machine.files().HostPath(kToolPath));
    agent.laterAnswers = 0;
    Check();
    Check();
    EXPECT_EQ(Runs(), Strings({" 4", " 4"}));
}

TEST_F(ProgramStartTest, AToolThatCannotStartIsReportedStartedThenFinished) {
    machine.faults().Inject({.call = "CreateProcess", .target = kToolPath, .count = sim::Fault::kForever,
                             .error = ERROR_BAD_EXE_FORMAT});
    agent.answers = {0};
    Check();
    Check();
    EXPECT_EQ(Runs(), Strings({" 4", " 5", " 6", " 4"}));
}

TEST_F(ProgramStartTest, AnAgentThatCannotStartAnswersNothing) {
    std::filesystem::remove(*machine.files().HostPath(kAgentPath));
    agent.laterAnswers = 0;
    Check();
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(machine.trace().Count("CreateProcess"), 1u);
    EXPECT_EQ(machine.handles().OpenCount(), 0u);
}

TEST_F(ProgramStartTest, ProgramPathsMustFitTheirBuffer) {
    char path[MAX_PATH];
    // 259 characters with the agent's name fit, 260 do not.
    const std::string fitting(MAX_PATH - 1 - std::string("\\ErsmAgent.exe").size(), 'a');
    CopyFolder(fitting);
    ASSERT_TRUE(FormProgramPath(AgentFileName, path));
    EXPECT_EQ(std::string(path), fitting + "\\ErsmAgent.exe");
    CopyFolder(fitting + "b");
    std::memset(path, '#', sizeof(path));
    EXPECT_FALSE(FormProgramPath(AgentFileName, path));
    EXPECT_EQ(path[0], '#');  // nothing written
}

}  // namespace
}  // namespace ersm::testing
