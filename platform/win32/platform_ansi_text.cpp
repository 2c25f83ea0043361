/*
 * Converts bytes in the calling thread's ANSI code page to wide text, first asking the needed
 * length; empty input, or either conversion call failing, gives empty text.
 */
#include "platform/ansi_text.h"

#include <windows.h>

namespace platform {

std::wstring ThreadAnsiToWide(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), size, text.data(), length) != length) return {};
    return text;
}

}  // namespace platform
