/*
 * Converts text in the thread's ANSI code page to UTF-16, returning empty for empty, oversized or
 * unconvertible input.
 */
#include "platform/text.h"

#include <limits>

#include <windows.h>

namespace platform {

std::wstring AnsiToWide(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int length = static_cast<int>(text.size());
    // The first call, with no buffer, only measures the result.
    const int needed = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, wide.data(), needed) != needed) return {};
    return wide;
}

}  // namespace platform
