// The machine's virtual clock: sleeps advance it, nothing waits for real time.
//
// The threads that the machine runs for its programs (services, threads a program creates,
// program entries) are counted: time stands still while one of them runs. It moves on, to the
// earliest time that some waiter wakes at, only while every counted thread waits and a thread
// outside the machine (a test, or the program the test runs on its own thread) waits too. So a
// test that sleeps five minutes sees everything that falls due in those five minutes happen
// in order, and when its sleep ends the machine's threads have done what they had to do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace sim {

class VirtualClock {
public:
    explicit VirtualClock(std::uint64_t startMilliseconds = 60'000) : now_(startMilliseconds) {}

    std::uint64_t NowMilliseconds() const;
    // Moves the clock at once, whoever runs.
    void Advance(std::uint64_t milliseconds);
    void Set(std::uint64_t milliseconds);

    // Whether a waiter may go on, given the time. It runs under the clock's lock and on any
    // waiting thread: it may read only state that changes inside Change(), and take no lock.
    using Ready = std::function<bool(std::uint64_t now)>;
    enum class WaitResult { Ready, TimedOut };

    // Waits until `ready` holds or the clock reaches `wakeAt`. `onReady` runs under the lock on
    // this thread when `ready` held, to take what was waited for (an auto-reset event). A thread
    // outside the machine times out only once the machine's threads are done with that time.
    WaitResult WaitUntil(const Ready& ready, std::optional<std::uint64_t> wakeAt,
                         const std::function<void()>& onReady = {});

    // The calling thread's sleep; Sleep(0) from a thread outside the machine waits until the
    // machine's threads have settled.
    void Sleep(std::uint64_t milliseconds);

    // The time, for code that runs inside Change().
    std::uint64_t NowLocked() const { return now_; }

    // Runs `change` under the clock's lock, then lets the waiters look again.
    template <typename ChangeFunction>
    void Change(ChangeFunction&& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    // Counted threads. The creator calls AddThread before the thread starts, the thread calls
    // AdoptThread first and EndThread last.
    void AddThread();
    void AdoptThread();
    void EndThread();

private:
    struct Waiter {
        const Ready* ready;
        std::optional<std::uint64_t> wakeAt;
        bool counted;
    };
    // Under the lock.
    bool MachineSettled() const;
    bool AdvanceToNextWake();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t now_;
    int runningThreads_ = 0;  // counted threads not waiting
    std::list<Waiter*> waiters_;
};

}  // namespace sim
