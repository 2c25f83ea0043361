// Text conversion at the platform edge.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 and wide text (UTF-16 on Windows, UTF-32 on Linux). Invalid input is replaced by
// U+FFFD rather than dropped.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// Text in the thread's ANSI code page (CP_THREAD_ACP) as wide text: the bytes as given (a
// caller cuts them at their first zero), or empty when they cannot be converted. The
// simulated machine's code page is Latin-1, where each byte is the character of its value.
std::wstring AnsiToWide(std::string_view text);

// ASCII-only case folding, whatever the locale.
wchar_t AsciiToUpper(wchar_t c);
char AsciiToUpper(char c);
std::wstring AsciiUpper(std::wstring_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreAsciiCase(std::wstring_view a, std::wstring_view b);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
