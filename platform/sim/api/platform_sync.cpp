// Events, waits and threads of the simulated machine, on its virtual clock.
#include <memory>

#include "os/blocking.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "os/process_objects.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::Finish;

// A waitable event whose state the waits read through Signaled and change through Acquire.
struct EventObject : sim::Waitable {
    bool manualReset = true;
    bool signaled = false;
    // The state does not depend on the virtual time: it changes only through SetEventState or
    // Acquire.
    bool Signaled(std::uint64_t) const override { return signaled; }
    // When a wait takes an auto-reset event, the event clears, so the next wait blocks until the
    // next SetEvent. A manual-reset event stays signaled until ResetEvent.
    void Acquire() override {
        if (!manualReset) signaled = false;
    }
};

// Shared by SetEvent and ResetEvent, which differ only in the call name and the new state.
BOOL SetEventState(const char* call, HANDLE event, bool signaled) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = call;
    const auto object = machine.handles().FindAs<EventObject>(event);
    if (object == nullptr) return Finish(machine, entry, FALSE, ERROR_INVALID_HANDLE);
    if (const auto fault = machine.faults().Take(call, L"")) return Finish(machine, entry, FALSE, *fault);
    // The state is changed under the clock's lock, as waiters read it there.
    machine.clock().Change([&] { object->signaled = signaled; });
    return Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, const char* name) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "CreateEvent";
    // The flags field records whether the event resets manually.
    entry.flags = manualReset;
    // Named events fail with ERROR_NOT_SUPPORTED.
    if (name != nullptr) return Finish<HANDLE>(machine, entry, nullptr, ERROR_NOT_SUPPORTED);
    if (const auto fault = machine.faults().Take("CreateEvent", L"")) return Finish<HANDLE>(machine, entry, nullptr, *fault);
    auto event = std::make_shared<EventObject>();
    event->manualReset = manualReset != FALSE;
    event->signaled = initialState != FALSE;
    return Finish(machine, entry, machine.handles().Add(std::move(event)), ERROR_SUCCESS);
}

BOOL SetEvent(HANDLE event) { return SetEventState("SetEvent", event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState("ResetEvent", event, false); }

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    sim::Machine& machine = sim::ActiveMachine();
    const auto waitable = machine.handles().FindAs<sim::Waitable>(object);
    if (waitable == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::optional<std::uint64_t> wakeAt = sim::Deadline(machine, milliseconds);
    // An object that signals itself at a set time wakes the wait then. Another thread may end
    // the object meanwhile, so its time is read under the clock's lock.
    std::optional<std::uint64_t> signalTime;
    machine.clock().Change([&] { signalTime = waitable->SignalTime(); });
    // The earlier of the two times wins. Example: a deadline at 1000 and a self-signal at 400 wake
    // the wait at 400. With no deadline, the signal time becomes the wake time.
    if (signalTime && (!wakeAt || *signalTime < *wakeAt)) wakeAt = *signalTime;
    // When the wait is released, Block is given Acquire to run on the object, which clears an
    // auto-reset event.
    const sim::BlockResult result = sim::Block(
        machine, [&](std::uint64_t now) { return waitable->Signaled(now); }, wakeAt, [&] { waitable->Acquire(); });
    switch (result) {
        case sim::BlockResult::Ready: return WAIT_OBJECT_0;
        case sim::BlockResult::TimedOut: return WAIT_TIMEOUT;
        // A wait broken off by Exiting falls through to WAIT_FAILED with ERROR_INVALID_HANDLE.
        case sim::BlockResult::Exiting: break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "CreateThread";
    entry.flags = creationFlags;
    // Any creation flag is refused, so a thread cannot start suspended.
    if (start == nullptr || creationFlags != 0) return Finish<HANDLE>(machine, entry, nullptr, ERROR_INVALID_PARAMETER);
    if (const auto fault = machine.faults().Take("CreateThread", L"")) return Finish<HANDLE>(machine, entry, nullptr, *fault);
    sim::Process& process = machine.processes().Current();
    const auto state = machine.processes().StartThread(process, [start, parameter] { return start(parameter); });
    const HANDLE handle = machine.handles().Add(std::make_shared<sim::ThreadObject>(state));
    // The thread ID handed out is the numeric value of the handle.
    if (threadId != nullptr) *threadId = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle));
    return Finish(machine, entry, handle, ERROR_SUCCESS);
}

}  // namespace platform
