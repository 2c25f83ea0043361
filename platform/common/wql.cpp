/*
 * Escapes text for a WQL string literal by putting a backslash before each backslash and each
 * quote character.
 */
#include "platform/wmi.h"

namespace platform {

std::wstring WqlLiteral(std::wstring_view text, wchar_t quote) {
    std::wstring literal;
    literal.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L'\\' || c == quote) literal += L'\\';
        literal += c;
    }
    return literal;
}

}  // namespace platform
