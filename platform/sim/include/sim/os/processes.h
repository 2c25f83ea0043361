// The machine's process table. Programs are installed by path: scripted ones (a test says what
// each run does: its exit code and how long it runs, or that it runs until it is ended) and
// programs with an entry function that runs on threads of its own (a service's program). A file
// that is no installed program cannot be started.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/types.h"
#include "sim/os/clock.h"
#include "sim/os/file_system.h"
#include "sim/handles.h"

namespace sim {

using platform::DWORD;

// How a process was started, as the machine recorded it.
struct ProcessStart {
    std::string call;              // "CreateProcess", "CreateProcessAsUser", "StartService", "ShellExecute", "Test"
    std::wstring applicationName;  // the program's path
    std::string commandLine;
    DWORD creationFlags = 0;
    DWORD sessionId = 0;
    bool localSystem = false;      // runs as the local system account
    std::uint64_t startedAt = 0;
    std::optional<int> showCommand;  // ShellExecute: how its window is to be shown (SW_HIDE, ...)
    std::wstring currentFolder;      // the folder it runs in; left empty, its starter's
};

// What one run of a scripted program does.
struct ScriptedRun {
    std::optional<DWORD> exitCode;  // none: it runs until it is terminated or ended by the test
    std::uint64_t runsFor = 0;      // milliseconds until it exits by itself
};
using Script = std::function<ScriptedRun(const ProcessStart& start)>;

// A program's entry with its arguments (the command line split as the C run time does); its
// result is the exit code. The process ends when it returns, and its other threads with it.
using ProgramEntry = std::function<int(const std::vector<std::string>& arguments)>;

struct Process {
    DWORD id = 0;
    ProcessStart start;
    std::string serviceName;  // the service the manager started it for
    bool runsEntry = false;   // a program entry on threads, not a script

    // Under the clock's lock.
    bool exiting = false;  // its threads are to end; their waits return at once
    bool ended = false;
    DWORD exitCode = 259;
    std::optional<std::uint64_t> endsAt;  // a scripted program that exits by itself
    std::optional<DWORD> terminatedWith;  // a program entry that was terminated

    bool HasEnded(std::uint64_t now) const { return ended || (endsAt && now >= *endsAt); }

    // Under `mutex`.
    std::mutex mutex;
    std::string output;  // its standard output and error, as if redirected to files
    std::string errors;
    bool consoleAttached = true;
    std::vector<std::thread> threads;  // threads other than the entry's
};

// A thread the machine runs: signalled when it ends.
struct ThreadState {
    bool ended = false;  // under the clock's lock
    DWORD exitCode = 259;
};

class Machine;

class ProcessTable {
public:
    ProcessTable(Machine& machine, VirtualClock& clock, FileSystem& files, HandleTable& handles);
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    // Installs a program at a Windows path ("C:\Folder\Program.exe") and gives it its file.
    void InstallScript(const std::wstring& path, Script script);
    void InstallProgram(const std::wstring& path, ProgramEntry entry);

    // Starts the program of start.applicationName: 0, or the error of the refusal
    // (ERROR_FILE_NOT_FOUND without a file, ERROR_BAD_EXE_FORMAT for a file that is no program).
    // `beforeRun` sees the new process before any of its code runs.
    DWORD Start(ProcessStart start, const std::string& serviceName, std::shared_ptr<Process>* process,
                const std::function<void(const std::shared_ptr<Process>&)>& beforeRun = {});

    // The program the test runs on its own threads (what the calling code of a test is).
    Process& MainProgram() { return *main_; }
    // The process of the calling thread.
    Process& Current();
    std::shared_ptr<Process> Find(DWORD id) const;
    // Every process started so far, in order, and those of one program.
    std::vector<std::shared_ptr<Process>> Processes() const;
    std::vector<std::shared_ptr<Process>> ProcessesOf(std::wstring_view path) const;

    bool HasEnded(const Process& process) const;
    DWORD ExitCode(const Process& process) const;
    // Ends a running process with the exit code (what TerminateProcess does to it).
    // False when it had ended already.
    bool End(Process& process, DWORD exitCode);

    // The identity of the main program: its session, and whether it is the local system.
    DWORD MainSessionId() const { return mainSession_; }
    void SetMainIdentity(DWORD sessionId, bool localSystem);
    // The main program's current folder, "C:\" until a test sets another.
    void SetMainCurrentFolder(std::wstring folder);

    // The program a name without a folder ("sc", "tool.exe") runs for `caller`, found as Windows
    // searches: the folder of the caller's program, the caller's current folder, then the system
    // folder, with ".exe" added to a name without an extension. The Windows folder and the path
    // are not simulated. When no folder holds it, the system folder's path of the name.
    std::wstring FindProgram(const Process& caller, std::wstring_view name) const;
    // The session of the user at the console.
    DWORD ConsoleSessionId() const { return consoleSession_; }
    void SetConsoleSessionId(DWORD sessionId) { consoleSession_ = sessionId; }

    // Starts a counted thread of the process running `body`.
    std::shared_ptr<ThreadState> StartThread(Process& process, std::function<DWORD()> body);

    // Called when a process has ended, to release what it held (handles, windows).
    void SetReleaseHook(std::function<void(DWORD processId)> hook) { releaseHook_ = std::move(hook); }

    // Ends every process and joins every thread; the machine does it before it goes.
    void Shutdown();

private:
    struct Program {
        Script script;
        ProgramEntry entry;
    };
    void RunEntry(std::shared_ptr<Process> process, ProgramEntry entry);
    void JoinThreadsOf(Process& process);

    Machine& machine_;
    VirtualClock& clock_;
    FileSystem& files_;
    HandleTable& handles_;
    std::function<void(DWORD)> releaseHook_;

    mutable std::mutex mutex_;
    std::map<std::wstring, Program> programs_;  // by CanonicalWindowsPath
    std::shared_ptr<Process> main_;
    std::vector<std::shared_ptr<Process>> processes_;
    std::vector<std::thread> entryThreads_;
    DWORD nextId_ = 1000;
    DWORD mainSession_ = 1;
    DWORD consoleSession_ = 1;
    bool shutDown_ = false;
};

// The C run time's split of a command line into arguments (quotes group, blanks separate).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace sim
