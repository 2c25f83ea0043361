// Per-call fault injection: a test names a call (and optionally its target) that is to fail,
// with an error or, as an allocation inside the call may, by throwing std::bad_alloc.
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
};

class Faults {
public:
    void Inject(Fault fault);
    void Clear();

    // The error for this call when a fault matches it; counts the call against that fault.
    // Throws std::bad_alloc for a matching fault that throws.
    std::optional<DWORD> Take(std::string_view call, std::wstring_view target,
                              std::optional<DWORD> code = std::nullopt);

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace sim
