// Kernel objects that a wait can be satisfied by: events, processes, threads.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/handles.h"

namespace sim {

// Its state changes only inside VirtualClock::Change and is read under the clock's lock.
class Waitable : public KernelObject {
public:
    virtual bool Signaled(std::uint64_t now) const = 0;
    // When it will become signalled by itself, as a scripted program that ends at a set time.
    virtual std::optional<std::uint64_t> SignalTime() const { return std::nullopt; }
    // What a satisfied wait takes from it (an auto-reset event resets).
    virtual void Acquire() {}
};

}  // namespace sim
