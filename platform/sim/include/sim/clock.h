// The machine's virtual clock: sleeps advance it, nothing waits for real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sim {

class VirtualClock {
public:
    explicit VirtualClock(std::uint64_t startMilliseconds = 60'000) : now_(startMilliseconds) {}

    std::uint64_t NowMilliseconds() const;
    void Advance(std::uint64_t milliseconds);
    void Set(std::uint64_t milliseconds);

private:
    mutable std::mutex mutex_;
    std::uint64_t now_;
};

}  // namespace sim
