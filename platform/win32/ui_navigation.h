// What the browser of an HTML dialog may show: its own page, and nothing else. A new window
// that the user asks for with a web address (the page's Help link) opens in the system's
// browser instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::win32 {

enum class Navigation { Allow, Refuse, OpenOutside };

// A navigation of the browser to `url` while its page is `pageUrl`; the browser may report the
// address with %XX escapes and in other letter case.
Navigation DecideNavigation(std::wstring_view pageUrl, std::wstring_view url);

// A new window for `url`; `flags` are the browser's NWMF_* flags of the request.
Navigation DecideNewWindow(DWORD flags, std::wstring_view url);

}  // namespace platform::win32
