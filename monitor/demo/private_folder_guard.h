// The host program's private folder (the simulated machine's files) goes with the program on
// every exit: the machine removes it when the program returns, and this guard removes it when
// a signal from outside ends the program (each whose default is to end it: an interrupt, a
// hang-up, a quit, a termination, an alarm, SIGUSR2, a broken pipe, a limit, a real-time
// signal), and then lets the signal end the program as it would have. A signal the program was
// started to ignore stays ignored, and one a library takes over later stays the library's (GTK
// ignores SIGPIPE). SIGUSR1 is JavaScriptCore's, and the guard leaves it alone. A fault
// (SIGSEGV, SIGABRT, ...), SIGUSR1 and SIGKILL leave the folder behind; the next start removes
// it (stale_private_folders.h).
#pragma once

#include <filesystem>
#include <thread>
#include <vector>

namespace demo {

class PrivateFolderGuard {
public:
    // One guard at a time; it must be made before the program starts threads that the
    // signals may reach.
    explicit PrivateFolderGuard(std::filesystem::path folder);
    ~PrivateFolderGuard();
    PrivateFolderGuard(const PrivateFolderGuard&) = delete;
    PrivateFolderGuard& operator=(const PrivateFolderGuard&) = delete;

    bool Active() const { return watcher_.joinable(); }

private:
    void Watch();

    std::filesystem::path folder_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::vector<int> signals_;  // those it took over
    std::thread watcher_;
};

}  // namespace demo
