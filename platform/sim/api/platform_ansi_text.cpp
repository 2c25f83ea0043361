/*
 * Turns 8-bit text into wide text one byte per character, keeping each byte's unsigned value.
 */
#include "platform/ansi_text.h"

namespace platform {

std::wstring ThreadAnsiToWide(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (const char byte : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return text;
}

}  // namespace platform
