#include "ui_navigation.h"

#include "platform/text.h"

namespace platform::win32 {

namespace {

constexpr DWORD kNewWindowUserInitiated = 0x2;  // NWMF_USERINITIATED

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

std::wstring Unescaped(std::wstring_view address) {
    std::wstring text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, so "%41" becomes "A" while "%4" and
        // "%zz" are kept as written.
        if (address[i] == L'%' && i + 2 < address.size() && HexDigit(address[i + 1]) >= 0 &&
            HexDigit(address[i + 2]) >= 0) {
            text += static_cast<wchar_t>(HexDigit(address[i + 1]) * 16 + HexDigit(address[i + 2]));
            i += 2;
        } else {
            text += address[i];
        }
    }
    return text;
}

bool IsWebAddress(std::wstring_view address) {
    return address.starts_with(L"http://") || address.starts_with(L"https://");
}

}  // namespace

Navigation DecideNavigation(std::wstring_view pageUrl, std::wstring_view url) {
    // With no page address yet, every navigation is refused.
    const bool own = !pageUrl.empty() && EqualsIgnoreAsciiCase(Unescaped(url), Unescaped(pageUrl));
    return own ? Navigation::Allow : Navigation::Refuse;
}

Navigation DecideNewWindow(DWORD flags, std::wstring_view url) {
    return (flags & kNewWindowUserInitiated) && IsWebAddress(url) ? Navigation::OpenOutside : Navigation::Refuse;
}

}  // namespace platform::win32
