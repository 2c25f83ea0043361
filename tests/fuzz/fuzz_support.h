// What every fuzz target shares: a check that stops the run on a broken promise (libFuzzer keeps
// the input that broke it), and a reader that takes fixed parts of an input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzz::CheckFailed(#condition, __FILE__, __LINE__))

// Takes the input front to back; what is missing at the end reads as zeros, so that every
// input, however short, is a whole case.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    std::vector<std::uint8_t> Take(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        const std::size_t n = std::min(size, rest_.size());
        std::copy_n(rest_.begin(), n, bytes.begin());
        rest_ = rest_.subspan(n);
        return bytes;
    }

    std::uint8_t TakeByte() { return Take(1)[0]; }
    std::uint16_t TakeLe16() {
        const auto bytes = Take(2);
        return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    }
    std::vector<std::uint8_t> TakeRest() { return Take(rest_.size()); }
    bool Empty() const { return rest_.empty(); }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace fuzz
