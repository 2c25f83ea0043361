/*
 * Suspends the current simulated process's thread on the machine's virtual clock, turns
 * millisecond timeouts into absolute clock deadlines, and widens 8-bit text to wide text.
 */
#include "blocking.h"

namespace sim {

BlockResult Block(Machine& machine, const VirtualClock::Ready& ready, std::optional<std::uint64_t> wakeAt,
                  const std::function<void()>& onReady) {
    Process& process = machine.processes().Current();
    bool exiting = false;
    // The condition is also met once the process starts exiting, so an ending process never stays
    // blocked; onReady runs only when the real condition held, and Exiting then outranks the
    // clock's Ready.
    const auto result = machine.clock().WaitUntil(
        [&](std::uint64_t now) { return process.exiting || ready(now); }, wakeAt,
        [&] {
            if (process.exiting) {
                exiting = true;
            } else if (onReady) {
                onReady();
            }
        });
    if (exiting) return BlockResult::Exiting;
    return result == VirtualClock::WaitResult::Ready ? BlockResult::Ready : BlockResult::TimedOut;
}

std::optional<std::uint64_t> Deadline(Machine& machine, platform::DWORD milliseconds) {
    constexpr platform::DWORD kInfinite = 0xFFFFFFFFu;
    if (milliseconds == kInfinite) return std::nullopt;
    // Example: at clock time 1000 a wait of 250 ms gives the deadline 1250; 0xFFFFFFFF gives no
    // deadline at all.
    return machine.clock().NowMilliseconds() + milliseconds;
}

std::wstring Widen(const char* text) {
    std::wstring wide;
    if (text == nullptr) return wide;
    for (const char* c = text; *c != '\0'; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return wide;
}

}  // namespace sim
