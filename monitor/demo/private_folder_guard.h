// The host program's private folder (the simulated machine's files) goes with the program on
// every exit: the machine removes it when the program returns, and this guard removes it when
// an interrupt, a hang-up, a quit or a termination signal ends the program, and then lets the
// signal end the program as it would have.
#pragma once

#include <filesystem>
#include <thread>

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
    std::thread watcher_;
};

}  // namespace demo
