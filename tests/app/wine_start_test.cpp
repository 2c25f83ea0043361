// Oculon.exe under Wine: it starts, shows its dialog with the drive list and the full progress
// bar, opens and closes its About box, and ends when its window is closed. Wine has no browser
// engine here, so the page itself is not drawn and not looked at, and its script never asks
// for a discovery (wine_discovery_test.cpp makes the page's requests itself).
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace {

constexpr UINT kAboutCommand = 0x0010;  // IDM_ABOUTBOX
// Control IDs in the main dialog, looked up with GetDlgItem; if they stop matching the program's
// dialog template, the lookups return null and the tests stop at their ASSERT.
constexpr int kDriveList = 1002;
constexpr int kProgressBar = 1006;

// The program's path as Wine sees a path of the build machine.
std::wstring ProgramPath() {
    // Wine maps drive Z: to the host's root, so a host path such as /build/oculon.exe becomes
    // Z:\build\oculon.exe; each byte is widened on its own, so the path is expected to be absolute
    // and ASCII.
    std::wstring path = L"Z:";
    for (const char c : std::string(OCULON_PROGRAM)) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

std::wstring ClassOf(HWND window) {
    // Zero-filled so a failed call yields an empty string; names longer than 63 characters are
    // cut, which is enough for the class names compared here.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    // Same pattern as ClassOf: empty on failure, cut at 127 characters.
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

// Passed to the enumeration callback through its LPARAM; window stays null until a match is found.
struct FoundWindow {
    DWORD processId;
    HWND except;
    HWND window;
};

// A dialog of the process with the program's caption (other than `except`).
HWND FindDialog(DWORD processId, HWND except, DWORD timeoutMs) {
    // Polls every 100 ms until the timeout, since the dialog appears only some time after the
    // process starts; the unsigned subtraction stays right when GetTickCount wraps.
    const DWORD start = GetTickCount();
    do {
        FoundWindow search{processId, except, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* search = reinterpret_cast<FoundWindow*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                // #32770 is the system dialog class; excluding `except` lets the About box be
                // found while the main dialog, with the same caption, is still up.
                if (owner == search->processId && window != search->except && ClassOf(window) == L"#32770" &&
                    TextOf(window) == L"Quillmont Oculon" && IsWindowVisible(window)) {
                    search->window = window;
                    // FALSE stops the enumeration at the first match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.window != nullptr) return search.window;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

class OculonUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Quoted so spaces in the path don't split the command line; CreateProcessW may write into
        // its command line, hence the mutable buffer.
        std::wstring commandLine = L"\"" + ProgramPath() + L"\"";
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process_))
            << "error " << GetLastError();
        // Only the process handle is used, so the thread handle is closed at once.
        CloseHandle(process_.hThread);
        process_.hThread = nullptr;
    }

    void TearDown() override {
        // SetUp's ASSERT can fail before a process exists, leaving the handle null.
        if (process_.hProcess == nullptr) return;
        // A process still running after a failed test is killed and waited on, so it cannot be
        // found by the next test's FindDialog.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 10000);
        }
        CloseHandle(process_.hProcess);
    }

    PROCESS_INFORMATION process_{};
};

TEST_F(OculonUnderWine, ShowsItsDialogWithTheTwoControlsAndEndsWhenItIsClosed) {
    HWND dialog = FindDialog(process_.dwProcessId, nullptr, 30000);
    ASSERT_NE(dialog, nullptr) << "the program showed no dialog";

    // A fixed-size dialog: system menu and minimize box, but no maximize box or resize border.
    const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    HWND driveList = GetDlgItem(dialog, kDriveList);
    ASSERT_NE(driveList, nullptr);
    EXPECT_EQ(ClassOf(driveList), L"ComboBox");
    EXPECT_TRUE(IsWindowVisible(driveList));
    // The low two style bits hold the combo box kind; it must be a drop-down, not simple or a
    // drop-down list.
    EXPECT_EQ(GetWindowLongPtrW(driveList, GWL_STYLE) & 0x3, CBS_DROPDOWN);

    HWND progress = GetDlgItem(dialog, kProgressBar);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(ClassOf(progress), L"msctls_progress32");
    EXPECT_TRUE(IsWindowVisible(progress));
    // With TRUE the message returns the low limit, with FALSE the high one: the bar runs from 0 to
    // 100 and sits at 100.
    EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 100);

    // The controls lie over the browser: it is the last of the dialog's children in the z-order.
    HWND bottom = GetWindow(GetWindow(dialog, GW_CHILD), GW_HWNDLAST);
    ASSERT_NE(bottom, nullptr);
    EXPECT_NE(bottom, driveList);
    EXPECT_NE(bottom, progress);
    RECT client;
    RECT browser;
    GetClientRect(dialog, &client);
    GetClientRect(bottom, &browser);
    EXPECT_EQ(browser.right - browser.left, client.right - client.left);
    EXPECT_EQ(browser.bottom - browser.top, client.bottom - client.top);

    // Acts like the close button; code starts at 1 so a failed GetExitCodeProcess also fails the
    // check.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(WaitForSingleObject(process_.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
    DWORD code = 1;
    GetExitCodeProcess(process_.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(OculonUnderWine, TheAboutEntryOpensTheAboutBoxAndOkClosesIt) {
    HWND dialog = FindDialog(process_.dwProcessId, nullptr, 30000);
    ASSERT_NE(dialog, nullptr) << "the program showed no dialog";

    PostMessageW(dialog, WM_SYSCOMMAND, kAboutCommand, 0);
    // Waits up to 10 s for a second dialog of the process.
    HWND about = FindDialog(process_.dwProcessId, dialog, 10000);
    ASSERT_NE(about, nullptr) << "no About box";
    EXPECT_EQ(GetWindow(about, GW_OWNER), dialog);
    EXPECT_FALSE(IsWindowEnabled(dialog));  // modal to the main window
    bool versionShown = false;
    EnumChildWindows(
        about,
        [](HWND child, LPARAM data) -> BOOL {
            // Any child with the version text sets the flag; enumeration always continues.
            if (TextOf(child) == L"Oculon, Version 1.0") *reinterpret_cast<bool*>(data) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&versionShown));
    EXPECT_TRUE(versionShown);
    HWND ok = GetDlgItem(about, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(TextOf(ok), L"OK");

    // Sent as a click notification from the OK button itself, as the dialog would get it from a
    // real click.
    PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    // The post is handled asynchronously, so this waits up to 10 s for the box to be destroyed or
    // hidden.
    const DWORD start = GetTickCount();
    while (IsWindow(about) && IsWindowVisible(about) && GetTickCount() - start < 10000) Sleep(50);
    EXPECT_FALSE(IsWindow(about) && IsWindowVisible(about)) << "the About box stayed";
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(IsWindowEnabled(dialog));

    // Closing the main window ends the process, so TearDown has nothing to kill.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 30000), WAIT_OBJECT_0);
}

}  // namespace
