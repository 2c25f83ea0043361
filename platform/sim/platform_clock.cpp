/*
 * Clock calls served by the active simulated machine: Sleep advances its clock at once instead of
 * waiting and logs a Sleep entry to its trace.
 */
#include "platform/clock.h"
#include "sim/machine.h"

namespace platform {

DWORD GetTickCount() { return static_cast<DWORD>(sim::ActiveMachine().clock().NowMilliseconds()); }

void Sleep(DWORD milliseconds) {
    sim::Machine& machine = sim::ActiveMachine();
    machine.clock().Advance(milliseconds);
    sim::TraceEntry entry;
    entry.call = "Sleep";
    entry.length = milliseconds;
    entry.result = TRUE;
    machine.trace().Add(std::move(entry));
}

}  // namespace platform
