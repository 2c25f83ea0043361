// The record of what the programs asked of the simulated machine, read by tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace sim {

using platform::BOOL;
using platform::DWORD;

struct TraceEntry {
    std::string call;           // platform call: "CreateFile", "DeviceIoControl", "ReadFile", ...
    std::wstring target;        // device or file path the call went to
    DWORD code = 0;             // control code of a device request
    DWORD access = 0;           // open: access rights
    DWORD shareMode = 0;        // open: share mode
    DWORD disposition = 0;      // open: disposition
    DWORD flags = 0;            // open: flags and attributes; message box: type
    std::vector<std::uint8_t> input;  // request or written bytes as sent
    DWORD inSize = 0;
    DWORD outSize = 0;
    std::uint64_t position = 0;  // byte position of a transfer, or the position set
    DWORD length = 0;            // bytes asked for by a transfer; milliseconds of a sleep
    std::wstring text;           // message box text, and other texts
    BOOL result = 0;
    DWORD bytes = 0;             // bytes returned or transferred
    DWORD error = 0;             // last error set by a failing call
};

class Trace {
public:
    void Add(TraceEntry entry);
    std::vector<TraceEntry> Entries() const;
    // The entries of one call name, in order.
    std::vector<TraceEntry> Calls(std::string_view call) const;
    std::size_t Count(std::string_view call) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<TraceEntry> entries_;
};

}  // namespace sim
