// The monitor built with the sanitizers, as a user runs it: its window stays up past the moment
// WebKit tears its script engine down, and it ends cleanly. The one report ubsan-webkit.supp
// drops must not hide the type check from the program's own code.
#include <gtest/gtest.h>

#include "gtk_test_support.h"
#include "x_windows.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testsupport::PumpUntil;

// WebKit releases a script context of its own from a timer some seconds after the page has
// answered (about 13 s after the start on the demo machine), which tears down its engine's VM;
// the window stays up well past that moment.
constexpr auto kWindowKeptOpen = 30s;

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SanitizedMonitor, StaysOpenPastTheScriptEngineTeardownAndClosesCleanly) {
    // The program runs with the test's environment: the sanitizer options ctest gives it.
    const std::string log = testsupport::ArtifactPath("sanitized-monitor.stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(OCULON_PROGRAM), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, OCULON_PROGRAM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    int status = 0;
    bool ended = false;
    const auto hasEnded = [&] {
        if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
        return ended;
    };
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window window = 0;
    const bool shown = PumpUntil([&] {
        window = testsupport::FindTopLevelWindow(display, "Quillmont Oculon");
        return window != 0 || hasEnded();
    });
    bool keptOpen = false;
    if (shown && !ended) {
        const auto until = std::chrono::steady_clock::now() + kWindowKeptOpen;
        while (!hasEnded() && std::chrono::steady_clock::now() < until) g_usleep(100000);
        keptOpen = !ended;
        if (keptOpen) {
            testsupport::AskToClose(display, window);
            PumpUntil(hasEnded);
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string report = FileText(log);
    ASSERT_TRUE(shown && window != 0) << "the program showed no window\n" << report;
    ASSERT_TRUE(keptOpen) << "the program ended while its window was open\n" << report;
    ASSERT_TRUE(WIFEXITED(status)) << "the program did not end when its window closed\n" << report;
    EXPECT_EQ(WEXITSTATUS(status), 0) << report;
    EXPECT_EQ(report.find("runtime error"), std::string::npos) << report;
    EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
}

// Type faults of the program's own code, with the suppressions in force.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
    int Value() const { return 1; }
};

int CallAsDerived(Base& base) { return static_cast<Derived&>(base).Value(); }

// A polymorphic object that is not a shared pointer's control block, with counts where a
// block keeps its counts (so that the release, unchecked, would only count down).
struct NotAControlBlock {
    virtual ~NotAControlBlock() = default;
    int useCount = 2;
    int weakCount = 2;
};

// A shared pointer whose control block is some other object: the check fires inside the
// standard library's shared pointer code, where the suppressed report comes from too.
void ReleaseThroughAWrongControlBlock() {
    NotAControlBlock notABlock;
    alignas(std::shared_ptr<int>) unsigned char bytes[sizeof(std::shared_ptr<int>)];
    void* const fields[] = {nullptr, &notABlock};  // the object pointer, then the control block
    static_assert(sizeof(fields) == sizeof(bytes));
    std::memcpy(bytes, fields, sizeof(bytes));
    std::launder(reinterpret_cast<std::shared_ptr<int>*>(bytes))->~shared_ptr();
}

TEST(SanitizedMonitor, TypeFaultsOfItsOwnCodeStillStopIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // GTK is up here: each fault runs in a fresh process
    struct Case {
        const char* what;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"a call through a wrong downcast", [] {
             Base base;
             CallAsDerived(base);
         }},
        {"a shared pointer whose control block is not one", ReleaseThroughAWrongControlBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.fault(), "runtime error: .* which does not point to an object of type");
    }
}

}  // namespace
