// Text in the thread's ANSI code page (CP_THREAD_ACP), as drives and drivers hand it over.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The bytes as text of the thread's ANSI code page; empty when they cannot be converted. The
// simulated machine's code page is Latin-1 (each byte stands for the character of its value).
std::wstring ThreadAnsiToWide(std::string_view bytes);

}  // namespace platform
