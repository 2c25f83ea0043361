// Per-call fault injection: a test names a call (and optionally its target) that is to fail,
// with an error or, as an allocation inside the call may, by throwing std::bad_alloc; a device
// request that succeeds with a short reply; or a call that succeeds and still changes the last
// error, as a successful Windows call may.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace sim {

using platform::DWORD;

struct Fault {
    static constexpr int kForever = -1;

    std::string call;              // "CreateFile", "DeviceIoControl", "SetFilePointer", ...
    std::wstring target;           // device or file path, compared without case; empty: any
    std::optional<DWORD> code;     // control code of a device request; empty: any
    int skip = 0;                  // matching calls that succeed before the fault starts
    int count = 1;                 // calls that fail, or kForever
    DWORD error = platform::ERROR_GEN_FAILURE;
    bool throws = false;           // the call throws std::bad_alloc instead of failing
    // DeviceIoControl: the request does its work and does not fail, but at most this many bytes
    // of its answer reach the caller, and the returned count says so.
    std::optional<DWORD> replyBytes;
    // CloseHandle: the call succeeds and leaves this code as the thread's last error, so that a
    // caller reading the error of an earlier call after the close gets this one instead.
    std::optional<DWORD> errorAfterSuccess;
};

class Faults {
public:
    void Inject(Fault fault);
    void Clear();

    // The error for this call when a fault matches it; counts the call against that fault.
    // Throws std::bad_alloc for a matching fault that throws.
    std::optional<DWORD> Take(std::string_view call, std::wstring_view target,
                              std::optional<DWORD> code = std::nullopt);
    // The bytes of its answer that this call may hand back when a short-reply fault matches it;
    // counts the call against that fault.
    std::optional<DWORD> TakeShortReply(std::string_view call, std::wstring_view target,
                                        std::optional<DWORD> code = std::nullopt);
    // The last error this successful call leaves when such a fault matches it; counts the call
    // against that fault.
    std::optional<DWORD> TakeErrorAfterSuccess(std::string_view call, std::wstring_view target);

private:
    enum class Kind { Failure, ShortReply, ErrorAfterSuccess };
    static Kind KindOf(const Fault& fault);
    // The fault of the kind asked for that takes this call, counted; none when none does.
    Fault* Match(std::string_view call, std::wstring_view target, std::optional<DWORD> code, Kind kind);

    std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace sim
