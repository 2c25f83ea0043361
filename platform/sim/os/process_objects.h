// The kernel objects behind process, thread and token handles of the simulated machine.
#pragma once

#include <memory>

#include "sim/os/processes.h"
#include "sim/os/waitable.h"

namespace sim {

struct ProcessObject : Waitable {
    explicit ProcessObject(std::shared_ptr<Process> p) : process(std::move(p)) {}
    bool Signaled(std::uint64_t now) const override { return process->HasEnded(now); }
    std::optional<std::uint64_t> SignalTime() const override { return process->endsAt; }
    std::shared_ptr<Process> process;
};

// The first thread of a started process: it ends with the process.
struct ProcessThreadObject : Waitable {
    explicit ProcessThreadObject(std::shared_ptr<Process> p) : process(std::move(p)) {}
    bool Signaled(std::uint64_t now) const override { return process->HasEnded(now); }
    std::optional<std::uint64_t> SignalTime() const override { return process->endsAt; }
    std::shared_ptr<Process> process;
};

struct ThreadObject : Waitable {
    explicit ThreadObject(std::shared_ptr<ThreadState> s) : state(std::move(s)) {}
    bool Signaled(std::uint64_t) const override { return state->ended; }
    std::shared_ptr<ThreadState> state;
};

struct TokenObject : KernelObject {
    platform::DWORD access = 0;
    platform::DWORD processId = 0;  // the process whose token it is, or was duplicated from
    platform::DWORD sessionId = 0;
    bool localSystem = false;
    bool primary = false;
};

}  // namespace sim
