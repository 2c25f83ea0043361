/*
 * Keeps virtual time in milliseconds and lets threads block on conditions of that time. Threads of
 * the machine are counted while they run; when none runs and every waiter is stuck, the clock
 * jumps to the earliest wake time, so sleeps take no real time. A thread is counted by AddThread
 * before it starts, AdoptThread on the thread itself, and EndThread when it finishes, which keeps
 * the count balanced.
 */
#include "sim/os/clock.h"

#include <algorithm>

namespace sim {
namespace {

// Set on a thread adopted by this clock, so that thread's waits count as machine threads leaving
// the running set.
thread_local const VirtualClock* countedOn = nullptr;

}  // namespace

std::uint64_t VirtualClock::NowMilliseconds() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::Advance(std::uint64_t milliseconds) {
    Change([&] { now_ += milliseconds; });
}

void VirtualClock::Set(std::uint64_t milliseconds) {
    Change([&] { now_ = milliseconds; });
}

void VirtualClock::AddThread() {
    Change([&] { ++runningThreads_; });
}

void VirtualClock::AdoptThread() { countedOn = this; }

void VirtualClock::EndThread() {
    countedOn = nullptr;
    Change([&] { --runningThreads_; });
}

bool VirtualClock::MachineSettled() const {
    if (runningThreads_ > 0) return false;
    for (const Waiter* waiter : waiters_) {
        if (!waiter->counted) continue;
        if ((*waiter->ready)(now_)) return false;
        if (waiter->wakeAt && *waiter->wakeAt <= now_) return false;
    }
    return true;
}

bool VirtualClock::AdvanceToNextWake() {
    if (runningThreads_ > 0) return false;
    bool outsideWaits = false;
    std::optional<std::uint64_t> next;
    for (const Waiter* waiter : waiters_) {
        if ((*waiter->ready)(now_)) return false;
        if (waiter->wakeAt) {
            if (*waiter->wakeAt <= now_) return false;
            next = next ? std::min(*next, *waiter->wakeAt) : *waiter->wakeAt;
        }
        if (!waiter->counted) outsideWaits = true;
    }
    // Time jumps only while some waiter outside the machine exists, and only to the earliest
    // deadline: with now 1000 and deadlines 1200 and 1500, now becomes 1200.
    if (!outsideWaits || !next) return false;
    now_ = *next;
    return true;
}

VirtualClock::WaitResult VirtualClock::WaitUntil(const Ready& ready, std::optional<std::uint64_t> wakeAt,
                                                 const std::function<void()>& onReady) {
    std::unique_lock lock(mutex_);
    Waiter self{&ready, wakeAt, countedOn == this};
    waiters_.push_back(&self);
    if (self.counted) {
        --runningThreads_;
        changed_.notify_all();  // a waiter outside the machine may wait for it to settle
    }
    WaitResult result = WaitResult::TimedOut;
    for (;;) {
        if (ready(now_)) {
            if (onReady) onReady();
            result = WaitResult::Ready;
            break;
        }
        // A counted waiter times out as soon as its deadline passes; an outside waiter times out
        // only once the machine has settled, so machine threads can still finish what is due at
        // this time first.
        if (wakeAt && now_ >= *wakeAt && (self.counted || MachineSettled())) break;
        if (AdvanceToNextWake()) {
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock);
    }
    waiters_.remove(&self);
    if (self.counted) ++runningThreads_;
    lock.unlock();
    // Others may have waited for this thread to settle or to stop waiting.
    changed_.notify_all();
    return result;
}

void VirtualClock::Sleep(std::uint64_t milliseconds) {
    const Ready never = [](std::uint64_t) { return false; };
    WaitUntil(never, NowMilliseconds() + milliseconds);
}

}  // namespace sim
