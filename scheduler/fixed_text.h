// 8-bit text in the fixed buffers of the service's paths and command lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ersm {

// Copies the text with its terminator; false, with nothing copied, when it does not fit.
template <std::size_t N>
bool CopyText(char (&buffer)[N], std::string_view text) {
    if (text.size() + 1 > N) return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

// The text up to its first zero, never past the buffer's end.
template <std::size_t N>
std::string_view TextOf(const char (&buffer)[N]) {
    const void* end = std::memchr(buffer, '\0', N);
    return std::string_view(buffer, end != nullptr ? static_cast<const char*>(end) - buffer : N);
}

}  // namespace ersm
