/*
 * Keeps a millisecond count that moves only through Advance or Set, with each access taken under
 * one mutex.
 */
#include "sim/clock.h"

namespace sim {

std::uint64_t VirtualClock::NowMilliseconds() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::Advance(std::uint64_t milliseconds) {
    std::lock_guard lock(mutex_);
    now_ += milliseconds;
}

void VirtualClock::Set(std::uint64_t milliseconds) {
    std::lock_guard lock(mutex_);
    now_ = milliseconds;
}

}  // namespace sim
