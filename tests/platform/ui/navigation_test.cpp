// The browser of an HTML dialog shows its own page only; a new window the user asks for with
// a web address goes to the system's browser, every other request is refused.
#include "ui_navigation.h"

#include <gtest/gtest.h>

namespace {

using platform::win32::DecideNavigation;
using platform::win32::DecideNewWindow;
using platform::win32::Navigation;

constexpr wchar_t kPage[] = L"res://C:\\Program Files\\Oculon\\Oculon.exe/104";

TEST(BrowserNavigation, OnlyTheOwnPageIsShown) {
    const struct {
        const wchar_t* url;
        Navigation expected;
    } cases[] = {
        {kPage, Navigation::Allow},
        {L"res://c:\\program%20files\\OCULON\\oculon.exe/104", Navigation::Allow},  // as the browser may report it
        {L"res://C:\\Program Files\\Oculon\\Oculon.exe/105", Navigation::Refuse},
        {L"res://C:\\Program Files\\Oculon\\Oculon.exe/104#", Navigation::Refuse},
        {L"res://C:\\Program Files\\Oculon\\Oculon.exe/1040", Navigation::Refuse},
        {L"https://www.quillmont.example/oculon/", Navigation::Refuse},  // a link followed in the page
        {L"about:blank", Navigation::Refuse},
        {L"", Navigation::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideNavigation(kPage, c.url), c.expected) << testing::PrintToString(std::wstring(c.url));
    }
    EXPECT_EQ(DecideNavigation(L"", L""), Navigation::Refuse);  // before the page is asked for
}

TEST(BrowserNavigation, NewWindowsTheUserAsksForWithAWebAddressOpenOutside) {
    constexpr unsigned kUser = 0x2;   // NWMF_USERINITIATED
    constexpr unsigned kFirst = 0x4;  // NWMF_FIRST
    const struct {
        unsigned flags;
        const wchar_t* url;
        Navigation expected;
    } cases[] = {
        {kUser | kFirst, L"https://www.quillmont.example/oculon/", Navigation::OpenOutside},
        {kUser, L"http://www.quillmont.example/", Navigation::OpenOutside},
        {kFirst, L"https://www.quillmont.example/oculon/", Navigation::Refuse},  // a script's own window
        {0, L"https://www.quillmont.example/oculon/", Navigation::Refuse},
        {kUser, kPage, Navigation::Refuse},
        {kUser, L"file:///C:/Windows/notepad.exe", Navigation::Refuse},
        {kUser, L"javascript:alert(1)", Navigation::Refuse},
        {kUser, L"httpx://www.quillmont.example/", Navigation::Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideNewWindow(c.flags, c.url), c.expected)
            << "flags " << c.flags << " " << testing::PrintToString(std::wstring(c.url));
    }
}

}  // namespace
