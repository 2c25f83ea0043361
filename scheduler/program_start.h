// The schedule check: the agent is asked whether a wipe is due, the wiping tool is started when
// it is, and the agent is told of the start and of the end of a wipe. Programs are started in
// the active console session.
#pragma once

#include "platform/types.h"
#include "process_state.h"

namespace ersm {

// The programs in the install folder.
inline constexpr char AgentFileName[] = "ErsmAgent.exe";
inline constexpr char WipeToolFileName[] = "Erasmark.exe";

// The agent's command lines: a blank and the command code.
inline constexpr char CheckSchedule[] = " 4";   // exit code 0: start the wiping tool
inline constexpr char WipeStarted[] = " 5";
inline constexpr char WipeFinished[] = " 6";
inline constexpr char ServiceRemoved[] = " 7";
inline constexpr char WipeToolCommandLine[] = " schedule";

// InstallFolder, a backslash and the file name. False when that does not fit into MAX_PATH
// bytes with its terminator: the program then counts as absent.
bool FormProgramPath(const char* fileName, char (&path)[platform::MAX_PATH]);

// Starts the program (its full path; nothing is searched for) with the command line, in the
// console session on Windows major version 6, else plainly, and keeps its process handle in
// the record; the thread handle is closed. FALSE, with an empty record, when it cannot start.
platform::BOOL StartInConsoleSession(const char* path, const char* commandLine, ProcessRecord& record);

// Whether the program of a process handle (null: none) still runs.
bool StillRunning(platform::HANDLE process);

// Starts the agent and waits until it ends (at once when it cannot start).
void RunAgentAndWait(const char* agentPath, const char* commandLine);

// Starts the wiping tool unless the one started before still runs; does not wait.
void LaunchWipeTool(const char* toolPath, const char* commandLine);

// One check with the agent's path and CheckSchedule; returns when the agent runs it started
// have ended.
void RunScheduleCheck(const char* agentPath, const char* commandLine);

}  // namespace ersm
