/*
 * Runs simulated processes. A table maps installed program paths either to a script, which only
 * decides when a process ends and with which exit code, or to an entry function run on a host
 * thread as the process's main thread. Threads run for a process record it in a thread-local, so
 * Current can find it; any other thread, the test thread among them, maps to a built-in main
 * process. End state and exit codes are read inside the virtual clock's Change, and Shutdown, also
 * run by the destructor, marks every process exiting and joins every host thread.
 */
#include "sim/os/processes.h"

#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "platform/text.h"
#include "sim/machine.h"

namespace sim {
namespace {

// Reported by ExitCode while a process has not ended.
constexpr DWORD kStillActive = 259;

// Set once at the start of each process thread; on any other thread it stays null and Current
// answers with the main process.
thread_local Process* currentProcess = nullptr;

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    // A line that starts with a blank has an empty program name.
    if (!commandLine.empty() && (commandLine[0] == ' ' || commandLine[0] == '\t')) arguments.emplace_back();
    while (at < commandLine.size()) {
        while (at < commandLine.size() && (commandLine[at] == ' ' || commandLine[at] == '\t')) ++at;
        if (at == commandLine.size()) break;
        std::string argument;
        bool quoted = false;
        for (; at < commandLine.size(); ++at) {
            const char c = commandLine[at];
            // Quotes only toggle grouping and are dropped, with no backslash escapes: "\"C:\\My
            // Dir\\x.exe\" -v" gives C:\My Dir\x.exe and -v.
            if (c == '"') {
                quoted = !quoted;
            } else if ((c == ' ' || c == '\t') && !quoted) {
                break;
            } else {
                argument += c;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

ProcessTable::ProcessTable(Machine& machine, VirtualClock& clock, FileSystem& files, HandleTable& handles)
    : machine_(machine), clock_(clock), files_(files), handles_(handles), main_(std::make_shared<Process>()) {
    main_->start.call = "Test";
    main_->start.sessionId = mainSession_;
    main_->start.currentFolder = L"C:\\";
}

ProcessTable::~ProcessTable() { Shutdown(); }

void ProcessTable::InstallScript(const std::wstring& path, Script script) {
    // The file is written first so that Start's Exists check finds it; the table key is the
    // canonical path, so case and "." parts do not matter.
    files_.Write(path, "scripted program");
    std::lock_guard lock(mutex_);
    programs_[CanonicalWindowsPath(path)] = Program{std::move(script), nullptr};
}

void ProcessTable::InstallProgram(const std::wstring& path, ProgramEntry entry) {
    files_.Write(path, "program");
    std::lock_guard lock(mutex_);
    programs_[CanonicalWindowsPath(path)] = Program{nullptr, std::move(entry)};
}

void ProcessTable::SetMainIdentity(DWORD sessionId, bool localSystem) {
    mainSession_ = sessionId;
    main_->start.sessionId = sessionId;
    main_->start.localSystem = localSystem;
}

void ProcessTable::SetMainCurrentFolder(std::wstring folder) { main_->start.currentFolder = std::move(folder); }

std::wstring ProcessTable::FindProgram(const Process& caller, std::wstring_view name) const {
    std::wstring file(name);
    // A name without a dot gets ".exe": "tool" becomes "tool.exe", while "a.bat" stays as it is.
    if (file.find(L'.') == std::wstring::npos) file += L".exe";
    // The main process looks next to the machine's module path, any other process next to the
    // program it was started from.
    const std::wstring program = &caller == main_.get() ? machine_.ModulePath() : caller.start.applicationName;
    const std::size_t programFolderEnd = program.rfind(L'\\');
    std::vector<std::wstring> folders;
    if (programFolderEnd != std::wstring::npos) folders.push_back(program.substr(0, programFolderEnd));
    if (!caller.start.currentFolder.empty()) folders.push_back(caller.start.currentFolder);
    const std::wstring systemPath = std::wstring(kSystemFolder) + L"\\" + file;
    for (const std::wstring& folder : folders) {
        const std::wstring path = folder + L"\\" + file;
        const auto host = files_.HostPath(path);
        std::error_code error;
        if (host && std::filesystem::is_regular_file(*host, error)) return path;
    }
    // When neither folder holds the file, the system folder path is returned without checking that
    // the file exists there.
    return systemPath;
}

Process& ProcessTable::Current() { return currentProcess != nullptr ? *currentProcess : *main_; }

std::shared_ptr<Process> ProcessTable::Find(DWORD id) const {
    std::lock_guard lock(mutex_);
    for (const auto& process : processes_) {
        if (process->id == id) return process;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Process>> ProcessTable::Processes() const {
    std::lock_guard lock(mutex_);
    return processes_;
}

std::vector<std::shared_ptr<Process>> ProcessTable::ProcessesOf(std::wstring_view path) const {
    std::vector<std::shared_ptr<Process>> found;
    for (auto& process : Processes()) {
        if (CanonicalWindowsPath(process->start.applicationName) == CanonicalWindowsPath(path)) found.push_back(process);
    }
    return found;
}

bool ProcessTable::HasEnded(const Process& process) const {
    bool ended = false;
    // endsAt is compared with the clock's time, so the check runs inside Change to see a
    // consistent time.
    clock_.Change([&] { ended = process.HasEnded(clock_.NowLocked()); });
    return ended;
}

DWORD ProcessTable::ExitCode(const Process& process) const {
    DWORD code = kStillActive;
    clock_.Change([&] { code = process.HasEnded(clock_.NowLocked()) ? process.exitCode : kStillActive; });
    return code;
}

bool ProcessTable::End(Process& process, DWORD exitCode) {
    bool ended = false;
    clock_.Change([&] {
        // Returns false for a process that has already ended or is already being terminated, so
        // the first exit code stands.
        if (process.HasEnded(clock_.NowLocked()) || process.terminatedWith) return;
        ended = true;
        // An entry function cannot be stopped from outside, so the process is only marked exiting
        // with the requested code; its waits then return Exiting, and RunEntry later takes this
        // code.
        if (process.runsEntry) {
            // Its threads end as they can; the process has ended when they have.
            process.exiting = true;
            process.terminatedWith = exitCode;
            return;
        }
        // A scripted process ends at once; clearing endsAt drops the end time its script set.
        process.ended = true;
        process.endsAt.reset();
        process.exitCode = exitCode;
    });
    return ended;
}

DWORD ProcessTable::Start(ProcessStart start, const std::string& serviceName, std::shared_ptr<Process>* started,
                          const std::function<void(const std::shared_ptr<Process>&)>& beforeRun) {
    // Checks in order: a missing file gives ERROR_FILE_NOT_FOUND, a file with no program
    // ERROR_BAD_EXE_FORMAT, a start after Shutdown ERROR_ACCESS_DENIED.
    if (!files_.Exists(start.applicationName)) return platform::ERROR_FILE_NOT_FOUND;
    // A start with no folder inherits the current folder of the calling process.
    if (start.currentFolder.empty()) start.currentFolder = Current().start.currentFolder;
    Program program;
    std::shared_ptr<Process> process = std::make_shared<Process>();
    {
        std::lock_guard lock(mutex_);
        const auto found = programs_.find(CanonicalWindowsPath(start.applicationName));
        if (found == programs_.end()) return platform::ERROR_BAD_EXE_FORMAT;  // a file, but no program
        if (shutDown_) return platform::ERROR_ACCESS_DENIED;
        program = found->second;
        process->id = nextId_;
        // Ids advance by 4 per process.
        nextId_ += 4;
        start.startedAt = clock_.NowMilliseconds();
        process->start = std::move(start);
        process->serviceName = serviceName;
        process->runsEntry = program.entry != nullptr;
        processes_.push_back(process);
    }
    // beforeRun sees the process registered but not yet running.
    if (beforeRun) beforeRun(process);
    if (program.script) {
        // The script runs at once on the caller's thread; with no exit code the process never ends
        // on its own, and otherwise one started at 1000 that runs for 500 ends at 1500.
        const ScriptedRun run = program.script(process->start);
        clock_.Change([&] {
            if (run.exitCode) {
                process->endsAt = process->start.startedAt + run.runsFor;
                process->exitCode = *run.exitCode;
            }
        });
    } else {
        RunEntry(process, program.entry);
    }
    if (started != nullptr) *started = process;
    return 0;
}

void ProcessTable::RunEntry(std::shared_ptr<Process> process, ProgramEntry entry) {
    // The thread is counted before it exists, so the clock cannot jump time in the gap before it
    // adopts itself.
    clock_.AddThread();
    std::lock_guard lock(mutex_);
    entryThreads_.emplace_back([this, process, entry = std::move(entry)] {
        BindThreadToMachine(&machine_);
        currentProcess = process.get();
        HandleTable::SetThreadOwner(process->id);
        clock_.AdoptThread();
        const int code = entry(SplitCommandLine(process->start.commandLine));
        // The process ends: its threads end with it, then what it held is released.
        clock_.Change([&] { process->exiting = true; });
        JoinThreadsOf(*process);
        // The release hook and handle closing run only after every thread of the process has been
        // joined, so none of them still uses what is released.
        if (releaseHook_) releaseHook_(process->id);
        handles_.CloseOwnedBy(process->id);
        clock_.Change([&] {
            process->ended = true;
            // A code from a termination request overrides the entry function's return value.
            process->exitCode = process->terminatedWith.value_or(static_cast<DWORD>(code));
        });
        clock_.EndThread();
    });
}

std::shared_ptr<ThreadState> ProcessTable::StartThread(Process& process, std::function<DWORD()> body) {
    auto state = std::make_shared<ThreadState>();
    clock_.AddThread();
    std::lock_guard lock(process.mutex);
    process.threads.emplace_back([this, &process, state, body = std::move(body)] {
        BindThreadToMachine(&machine_);
        currentProcess = &process;
        HandleTable::SetThreadOwner(process.id);
        clock_.AdoptThread();
        const DWORD code = body();
        // Windows destroys the windows a thread created when it ends.
        machine_.hiddenDialogs().DestroyCreatedBy(std::this_thread::get_id());
        clock_.Change([&] {
            state->ended = true;
            state->exitCode = code;
        });
        clock_.EndThread();
    });
    return state;
}

void ProcessTable::JoinThreadsOf(Process& process) {
    // Joined threads may start further threads while they run, so the list is swapped out under
    // the lock and joined without holding it, again and again until none is left.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(process.mutex);
            threads.swap(process.threads);
        }
        if (threads.empty()) return;
        for (std::thread& thread : threads) thread.join();
    }
}

void ProcessTable::Shutdown() {
    std::vector<std::shared_ptr<Process>> processes;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        processes = processes_;
    }
    clock_.Change([&] {
        // The main process is marked exiting too, so threads started in it stop waiting and can be
        // joined.
        main_->exiting = true;
        for (auto& process : processes) process->exiting = true;
    });
    JoinThreadsOf(*main_);
    // The same swap-and-join loop, for the entry threads of started processes.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(entryThreads_);
        }
        if (threads.empty()) break;
        for (std::thread& thread : threads) thread.join();
    }
}

}  // namespace sim
