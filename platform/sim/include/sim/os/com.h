// COM as the machine's programs have set it up: the threads that initialised it and the
// processes that set their security.
#pragma once

#include <mutex>
#include <set>
#include <thread>

#include "platform/types.h"

namespace sim {

class ComState {
public:
    // CoInitializeEx: S_OK the first time on a thread, S_FALSE after.
    platform::HRESULT InitializeThread();
    bool IsThreadInitialized() const;
    // CoInitializeSecurity: S_OK the first time in a process, RPC_E_TOO_LATE after.
    platform::HRESULT InitializeSecurity(platform::DWORD processId);

private:
    mutable std::mutex mutex_;
    std::set<std::thread::id> threads_;
    std::set<platform::DWORD> securedProcesses_;
};

}  // namespace sim
