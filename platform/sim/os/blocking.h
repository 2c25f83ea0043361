// Waits of the platform calls of the simulated machine.
#pragma once

#include <functional>
#include <optional>

#include "platform/types.h"
#include "sim/machine.h"

namespace sim {

enum class BlockResult { Ready, TimedOut, Exiting };

// Waits on the machine's clock as the calling thread's process allows: when the process is
// ending, its waits end at once (its threads would be gone on Windows).
BlockResult Block(Machine& machine, const VirtualClock::Ready& ready, std::optional<std::uint64_t> wakeAt,
                  const std::function<void()>& onReady = {});

// The deadline of a wait of `milliseconds` (INFINITE: none) from now.
std::optional<std::uint64_t> Deadline(Machine& machine, platform::DWORD milliseconds);

// Records a platform call and sets the last error when it failed.
template <typename Result>
Result Finish(Machine& machine, TraceEntry& entry, Result result, platform::DWORD error) {
    entry.result = error == platform::ERROR_SUCCESS ? platform::TRUE : platform::FALSE;
    entry.error = error;
    if (error != platform::ERROR_SUCCESS) platform::SetLastError(error);
    machine.trace().Add(entry);
    return result;
}

// 8-bit text of the simulated machine is ASCII; anything else is widened byte by byte.
std::wstring Widen(const char* text);

}  // namespace sim
