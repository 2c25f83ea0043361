// The host program on machine files that are wrong: one message naming the file and the
// field, exit code 1, nothing created outside its private folder and that folder gone
// afterwards; the private folder's end when a signal ends the program; and the end, at the
// next start, of the folders that programs which no longer run left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "private_folder_guard.h"
#include "stale_private_folders.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path MakeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "host-program-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    bool exited = false;
    int exitCode = -1;
    std::string errors;
};

// Starts the host program with the machine file, its temporary files in `temporary` and its
// errors to `errors`, without a display, with `ending` at its default whatever the test was
// started with (a background job ignores interrupts).
pid_t StartProgram(const fs::path& machineFile, const fs::path& temporary, int errors, int ending = SIGTERM) {
    std::vector<std::string> environment = {"TMPDIR=" + temporary.string(), "PATH=/usr/bin:/bin"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.starts_with("ASAN_OPTIONS=") || text.starts_with("UBSAN_OPTIONS=") || text.starts_with("LSAN_OPTIONS=")) {
            environment.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = OCULON_PROGRAM;
    std::string option = "--machine";
    std::string file = machineFile.string();
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, ending);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// Runs the host program to its end.
ProgramRun RunProgram(const fs::path& machineFile, const fs::path& temporary, const fs::path& errorsFile) {
    ProgramRun run;
    const int errors = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors < 0) return run;
    const pid_t child = StartProgram(machineFile, temporary, errors);
    ::close(errors);
    if (child < 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.errors = Read(errorsFile);
    return run;
}

class HostProgramTest : public ::testing::Test {
protected:
    HostProgramTest() {
        fs::create_directories(files_ / "drives");
        fs::create_directory(temporary_);
        Write(files_ / "drives" / "id.bin", std::string(512, '\x11'));
        Write(files_ / "drives" / "short.bin", std::string(500, '\x11'));
        Write(files_ / "drives" / "controller.bin", std::string(4096, '\x22'));
    }
    ~HostProgramTest() override { fs::remove_all(work_); }

    const fs::path work_ = MakeTemporaryFolder();
    const fs::path files_ = work_ / "files";          // the machine files and their data files
    const fs::path temporary_ = work_ / "temporary";  // where the program makes its private folder
};

struct BadMachine {
    const char* what;
    std::string json;  // empty: the case makes its file itself
    std::vector<std::string> parts;
};

TEST_F(HostProgramTest, EachBadMachineFileGivesItsMessageAndExitCodeOne) {
    const std::string ataDisk = R"({"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": )";
    const BadMachine cases[] = {
        {"malformed JSON", R"({"windows": {"major": 10,})", {"is not valid JSON"}},
        {"a folder as the machine file", "", {"is a folder"}},
        {"a machine file of 100 MB", "", {"larger than a machine file may be"}},
        {"an absolute program path", R"({"program": "/tmp/escape/Oculon.exe"})", {"\"program\"", "full path"}},
        {"a climbing program path", R"({"program": "C:\\..\\..\\escape\\Oculon.exe"})", {"\"program\"", "\"..\""}},
        {"a program on a drive the machine lacks", R"({"program": "K:\\Oculon.exe"})", {"\"program\"", "drive K:"}},
        {"a block file of the wrong size", R"({"devices": [)" + ataDisk + R"("drives/short.bin"}]})",
         {"devices[0] (\\\\.\\PhysicalDrive0)", "\"identify\"", "not 512 bytes long"}},
        {"a missing block file", R"({"devices": [)" + ataDisk + R"("drives/gone.bin"}]})", {"\"identify\"", "is missing"}},
        {"a folder as a block file", R"({"devices": [)" + ataDisk + R"("drives"}]})", {"\"identify\"", "is a folder"}},
        {"a block file outside the folder", R"({"devices": [)" + ataDisk + R"("../files/drives/id.bin"}]})",
         {"\"identify\"", "\"..\""}},
        {"a negative size", R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectors": -8}]})",
         {"devices[0] (\\\\.\\X)", "\"sectors\"", "whole number"}},
        {"a sector count whose size overflows",
         R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectorSize": 65536, "sectors": 281474976710656}]})",
         {"\"sectors\"", "whole number from 1 to"}},
        {"a Windows version too large", R"({"windows": {"build": 4294967296}})", {"windows", "\"build\""}},
        {"a tick count that is not a whole number", R"({"tickCount": 1.5})", {"\"tickCount\""}},
        {"an unknown device kind", R"({"devices": [{"kind": "floppy", "path": "\\\\.\\A"}]})", {"devices[0]", "\"kind\""}},
        {"an unknown controller kind", R"({"controllers": [{"kind": "raid", "name": "x", "deviceId": "y"}]})",
         {"controllers[0]", "\"kind\""}},
        {"an empty registry key", R"({"registry": [{"key": "", "values": {"a": "b"}}]})", {"registry[0]", "\"key\" is empty"}},
        {"a registry key below no root key", R"({"registry": [{"key": "Software\\Oculon", "values": {"a": "b"}}]})",
         {"registry[0]", "\"key\"", "root key"}},
        {"a number too large to be read", R"({"tickCount": 1e400})", {"\"tickCount\"", "too large"}},
        {"an NVMe drive without its health log",
         R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                             "disks": [{"below": {"kind": "nvme", "controller": "drives/controller.bin"}}]}]})",
         {"controllers[0] (\"x\").disks[0]", "\"healthLog\" is missing"}},
    };
    for (const BadMachine& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path file = files_ / "machine.json";
        if (c.json.empty() && std::string(c.what).find("folder") != std::string::npos) {
            file = files_ / "drives";
        } else if (c.json.empty()) {
            Write(file, "{}");
            fs::resize_file(file, 100 * 1024 * 1024);
        } else {
            Write(file, c.json);
        }
        const ProgramRun run = RunProgram(file, temporary_, work_ / "errors.txt");
        EXPECT_TRUE(run.exited) << "the program ended by a signal";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.starts_with("Oculon: " + file.string() + ": ")) << run.errors;
        for (const std::string& part : c.parts) EXPECT_NE(run.errors.find(part), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("json.exception"), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one message: " << run.errors;
        EXPECT_TRUE(fs::is_empty(temporary_)) << "the private folder is gone, and nothing else was made";
        EXPECT_FALSE(fs::exists(work_ / "escape"));
        EXPECT_FALSE(fs::exists("/tmp/escape"));
        fs::remove(files_ / "machine.json");
    }
}

TEST_F(HostProgramTest, APrivateFolderIsRemovedWhenTheProgramEndsWithoutAWindow) {
    Write(files_ / "machine.json", R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0",
                                          "identify": "drives/id.bin"}]})");
    const ProgramRun run = RunProgram(files_ / "machine.json", temporary_, work_ / "errors.txt");
    EXPECT_TRUE(run.exited);
    EXPECT_NE(run.exitCode, 0) << "there is no display";
    EXPECT_TRUE(fs::is_empty(temporary_));
}

// An interrupt or a termination from outside, once the program has made its private folder,
// takes the folder with the program and still ends it by that signal. The program is held
// before its end by a full pipe for its errors, which its message waits on.
TEST_F(HostProgramTest, AnInterruptOrATerminationTakesThePrivateFolderWithTheProgram) {
    Write(files_ / "machine.json", R"({"tickCount": "soon"})");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        int errors[2];
        ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(errors[1], F_SETFL, O_NONBLOCK), 0);
        const std::string fill(4096, 'x');
        while (::write(errors[1], fill.data(), fill.size()) > 0) {
        }
        while (::write(errors[1], fill.data(), 1) > 0) {
        }
        ASSERT_EQ(::fcntl(errors[1], F_SETFL, 0), 0);
        const pid_t child = StartProgram(files_ / "machine.json", temporary_, errors[1], signal);
        ::close(errors[1]);
        ASSERT_GT(child, 0);

        const auto madeItsFolder = [&] {
            for (const auto& entry : fs::directory_iterator(temporary_)) {
                const auto mark = demo::MarkOf(entry.path());
                if (mark && mark->pid == child) return true;
            }
            return false;
        };
        bool made = false;
        for (int wait = 0; wait < 3000 && !(made = madeItsFolder()); ++wait) ::usleep(10000);
        EXPECT_TRUE(made) << "the program marked its private folder";
        ::kill(child, made ? signal : SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(errors[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(fs::is_empty(temporary_));
        for (const auto& entry : fs::directory_iterator(temporary_)) fs::remove_all(entry.path());
    }
}

// What a signal does in the process: its handler, SIG_DFL or SIG_IGN.
using Disposition = void (*)(int);
Disposition DispositionOf(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// A child process that runs `prepare`, guards the folder, runs `whileGuarded`, ends the guard
// when asked, and waits for a signal once it has told whether the guard took the signals and
// what `report` found (1: as it should be). It starts with every signal at its default,
// whatever the test was started with (a background job ignores INT and QUIT), and makes no core
// files: some of the signals dump one.
struct GuardedChild {
    pid_t pid = -1;
    char guarded = 0;
    char report = 0;
};
struct ChildSteps {
    void (*prepare)() = nullptr;
    void (*whileGuarded)() = nullptr;
    bool endGuard = false;
    char (*report)() = nullptr;
};
GuardedChild StartGuardedChild(const fs::path& folder, const ChildSteps& steps = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        for (int signal = 1; signal <= SIGRTMAX; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
        }
        if (steps.prepare != nullptr) steps.prepare();
        std::optional<demo::PrivateFolderGuard> guard(std::in_place, folder);
        const char guarded = guard->Active() ? 1 : 0;
        if (steps.whileGuarded != nullptr) steps.whileGuarded();
        if (steps.endGuard) guard.reset();
        const char reply[2] = {guarded, steps.report != nullptr ? steps.report() : char{1}};
        if (::write(ready[1], reply, 2) != 2) ::_exit(3);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    GuardedChild started{child, 0, 0};
    char reply[2] = {};
    if (child < 0 || ::read(ready[0], reply, 2) != 2) started.pid = -1;
    started.guarded = reply[0];
    started.report = reply[1];
    ::close(ready[0]);
    return started;
}

int EndingSignal(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(PrivateFolderGuard, ASignalRemovesTheFolderAndStillEndsTheProgram) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR2, SIGPIPE, SIGXCPU, SIGRTMIN}) {
        const fs::path folder = MakeTemporaryFolder();
        Write(folder / "file", "x");
        const GuardedChild child = StartGuardedChild(folder);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(child.guarded, 1);
        ::kill(child.pid, signal);
        EXPECT_EQ(EndingSignal(child.pid), signal) << "signal " << signal;
        EXPECT_FALSE(fs::exists(folder)) << "signal " << signal;
        fs::remove_all(folder);
    }
}

// Started ignoring hang-ups (nohup), the program goes on ignoring them; a termination still
// ends it and takes the folder.
TEST(PrivateFolderGuard, ASignalIgnoredFromTheStartStaysIgnored) {
    const fs::path folder = MakeTemporaryFolder();
    const GuardedChild child = StartGuardedChild(
        folder, {.prepare = [] { ::signal(SIGHUP, SIG_IGN); },
                 .report = [] { return DispositionOf(SIGHUP) == SIG_IGN ? char{1} : char{2}; }});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.report, 1) << "SIGHUP is ignored still";
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(EndingSignal(child.pid), SIGTERM);
    EXPECT_FALSE(fs::exists(folder));
    fs::remove_all(folder);
}

// A library that takes a signal over after the guard (JavaScriptCore takes SIGXCPU when the
// window starts) keeps it when the guard ends; what the guard alone had goes back to the
// default.
void LibraryHandler(int) {}
TEST(PrivateFolderGuard, AtItsEndTheGuardGivesBackOnlyItsOwnSignals) {
    const fs::path folder = MakeTemporaryFolder();
    const GuardedChild child = StartGuardedChild(
        folder, {.whileGuarded = [] { ::signal(SIGXCPU, &LibraryHandler); },
                 .endGuard = true,
                 .report = [] {
                     return DispositionOf(SIGXCPU) == &LibraryHandler && DispositionOf(SIGUSR2) == SIG_DFL ? char{1}
                                                                                                          : char{2};
                 }});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.report, 1) << "SIGXCPU stays the library's, SIGUSR2 is back at its default";
    ::kill(child.pid, SIGKILL);
    EXPECT_EQ(EndingSignal(child.pid), SIGKILL);
    fs::remove_all(folder);
}

// SIGUSR1 is JavaScriptCore's, which suspends threads with it for its collector: the guard
// leaves it alone, so it ends the program as before the window and leaves the folder to the
// next start.
TEST(PrivateFolderGuard, SigusrOneIsLeftToJavaScriptCore) {
    const fs::path folder = MakeTemporaryFolder();
    const GuardedChild child = StartGuardedChild(folder);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.guarded, 1);
    ::kill(child.pid, SIGUSR1);
    EXPECT_EQ(EndingSignal(child.pid), SIGUSR1);
    EXPECT_TRUE(fs::exists(folder));
    fs::remove_all(folder);
}

// Folders beside the program's own, each made as a row says; the program removes the marked
// folders of processes that no longer run and nothing else.
class StalePrivateFoldersTest : public ::testing::Test {
protected:
    StalePrivateFoldersTest() {
        fs::create_directories(own_);
        fs::create_directories(outside_);
        if (self_) demo::MarkPrivateFolder(own_, *self_);
        // A process that ran and is gone: its identity, taken while it ran.
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        ended_ = demo::IdentityOf(child).value_or(demo::ProcessIdentity{});
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ~StalePrivateFoldersTest() override { fs::remove_all(work_); }

    static void Mark(const fs::path& folder, const demo::ProcessIdentity& owner) {
        fs::create_directories(folder);
        demo::MarkPrivateFolder(folder, owner);
    }
    // The one file a mark is.
    static fs::path MarkFile(const fs::path& folder) { return fs::directory_iterator(folder)->path(); }

    const fs::path work_ = MakeTemporaryFolder();
    const fs::path base_ = work_ / "temporary";
    const fs::path own_ = base_ / "sim-machine-own";
    const fs::path outside_ = work_ / "outside";
    const std::optional<demo::ProcessIdentity> self_ = demo::IdentityOf(::getpid());
    demo::ProcessIdentity ended_;
};

TEST_F(StalePrivateFoldersTest, OnlyTheFoldersOfProcessesThatNoLongerRunGo) {
    ASSERT_TRUE(self_.has_value());
    ASSERT_GT(ended_.pid, 0);
    EXPECT_EQ(demo::MarkOf(own_), self_);
    demo::ProcessIdentity reused = *self_;  // its number, now another process's
    ++reused.startTime;
    demo::ProcessIdentity earlierBoot = *self_;
    earlierBoot.bootId = "an-earlier-start";
    demo::ProcessIdentity otherNamespace = ended_;
    otherNamespace.pidNamespace = "pid:[1]";
    const bool root = ::geteuid() == 0;

    struct Row {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool removed;
    };
    const Row rows[] = {
        {"a process that ended", [&](const fs::path& f) { Mark(f, ended_); }, true},
        {"a process whose number another has now", [&](const fs::path& f) { Mark(f, reused); }, true},
        {"a process of an earlier start of the machine", [&](const fs::path& f) { Mark(f, earlierBoot); }, true},
        {"a process that runs", [&](const fs::path& f) { Mark(f, *self_); }, false},
        {"a process of another namespace", [&](const fs::path& f) { Mark(f, otherNamespace); }, false},
        {"no mark", [](const fs::path& f) { fs::create_directories(f / "C"); }, false},
        {"half a mark",
         [&](const fs::path& f) {
             Mark(f, ended_);
             fs::resize_file(MarkFile(f), fs::file_size(MarkFile(f)) - 1);
         },
         false},
        {"a mark that is a link",
         [&](const fs::path& f) {
             Mark(outside_ / "marked", ended_);
             fs::create_directories(f);
             fs::create_symlink(MarkFile(outside_ / "marked"), f / MarkFile(outside_ / "marked").filename());
         },
         false},
        {"a link to a marked folder",
         [&](const fs::path& f) {
             Mark(outside_ / "linked", ended_);
             fs::create_directory_symlink(outside_ / "linked", f);
         },
         false},
        {"a file", [](const fs::path& f) { Write(f, "x"); }, false},
    };
    for (const Row& row : rows) row.make(base_ / row.what);
    if (root) {
        // Another user's folder, a folder of this user with another user's mark, and another
        // user's folder with a mark of this user.
        Mark(base_ / "another user's", ended_);
        Mark(base_ / "another user's mark", ended_);
        Mark(base_ / "another user's folder", ended_);
        for (const fs::path& path : {base_ / "another user's", MarkFile(base_ / "another user's"),
                                     MarkFile(base_ / "another user's mark"), base_ / "another user's folder"}) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        }
    }

    const auto removed = demo::RemoveStalePrivateFolders(own_);

    for (const Row& row : rows) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(base_ / row.what)), row.removed) << row.what;
    }
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_TRUE(fs::exists(own_ / MarkFile(own_).filename())) << "the program's own folder stays";
    EXPECT_TRUE(fs::exists(outside_ / "linked")) << "nothing is removed through a link";
    EXPECT_TRUE(fs::exists(outside_ / "marked"));
    if (root) {
        EXPECT_TRUE(fs::exists(base_ / "another user's"));
        EXPECT_TRUE(fs::exists(base_ / "another user's mark"));
        EXPECT_TRUE(fs::exists(base_ / "another user's folder"));
    }
}

// The program itself clears them at its start, whatever the machine file it is given.
TEST_F(HostProgramTest, AtItsStartTheProgramRemovesOnlyTheFoldersOfEndedPrograms) {
    const auto self = demo::IdentityOf(::getpid());
    ASSERT_TRUE(self.has_value());
    demo::ProcessIdentity ended = *self;
    ++ended.startTime;  // the test's number, in an earlier process
    for (const auto& [name, owner] : {std::pair{"stale", ended}, std::pair{"running", *self}}) {
        fs::create_directory(temporary_ / name);
        demo::MarkPrivateFolder(temporary_ / name, owner);
    }
    Write(files_ / "machine.json", R"({"tickCount": "soon"})");
    const ProgramRun run = RunProgram(files_ / "machine.json", temporary_, work_ / "errors.txt");
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_FALSE(fs::exists(temporary_ / "stale"));
    EXPECT_TRUE(fs::exists(temporary_ / "running"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary_), fs::directory_iterator()), 1)
        << "and the program's own folder went with it";
}

}  // namespace
