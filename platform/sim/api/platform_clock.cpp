#include "os/blocking.h"
#include "platform/clock.h"
#include "sim/machine.h"

namespace platform {

DWORD GetTickCount() { return static_cast<DWORD>(sim::ActiveMachine().clock().NowMilliseconds()); }

// Time passes for the sleeper as for every thread of the machine.
void Sleep(DWORD milliseconds) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::Block(machine, [](std::uint64_t) { return false; }, machine.clock().NowMilliseconds() + milliseconds);
    sim::TraceEntry entry;
    entry.call = "Sleep";
    entry.length = milliseconds;
    entry.result = TRUE;
    machine.trace().Add(std::move(entry));
}

}  // namespace platform
