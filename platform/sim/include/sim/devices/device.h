// A simulated device behind a "\\.\name" path. Each kind of device answers the requests its
// driver would, decoding request bytes from its own layout tables.
#pragma once

#include <cstdint>
#include <span>

#include "platform/types.h"

namespace sim {

using platform::DWORD;

struct IoResult {
    bool ok = true;
    DWORD bytes = 0;   // bytes returned or transferred
    DWORD error = 0;   // last error when the request fails

    static IoResult Success(DWORD bytes) { return {true, bytes, 0}; }
    static IoResult Failure(DWORD error) { return {false, 0, error}; }
    // A request that fails but still hands back the beginning of its answer, as a driver's
    // buffer-overflow status does (ERROR_MORE_DATA).
    static IoResult Overflow(DWORD bytes, DWORD error) { return {false, bytes, error}; }
};

class Device {
public:
    virtual ~Device() = default;

    // Whether an open with these arguments is accepted: 0, or the error of the refusal.
    virtual DWORD Open(DWORD access, DWORD shareMode, DWORD disposition);

    // A control request. `in` is a copy of the caller's input; the device writes its answer
    // into `out`, which starts with the input bytes (the buffered transfer of Windows), and
    // the first `bytes` of it reach the caller.
    virtual IoResult Control(DWORD code, std::span<const std::uint8_t> in,
                             std::span<std::uint8_t> out);

    // Whether the file position may be set here: 0, or the error of the refusal.
    virtual DWORD Seek(std::uint64_t position);

    virtual IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out);
    virtual IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in);
};

}  // namespace sim
