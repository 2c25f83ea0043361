// What the UI layer's classes ask of the window system. Each backend (GTK on the host, the
// Windows API in the Windows builds) implements these.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/html_dialog.h"

namespace platform::backend {

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The window system's own handling of a message the window's object did not take.
LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Routes the window's messages to the object's WindowProc; null stops it.
void BindWindowObject(HWND window, CWnd* object);

BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL DestroyWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text);
HICON LoadIcon(UINT id);

// Creates the dialog of a template of the program's resources, binds it to `dialog` and sends
// it WM_INITDIALOG. Null when the template cannot be found or the window cannot be made.
HWND CreateDialogWindow(CDialog& dialog, UINT templateId, HWND parent);
// Runs the messages of a modal dialog until EndModalLoop; gives EndModalLoop's result.
INT_PTR RunModalLoop(HWND dialog);
void EndModalLoop(HWND dialog, INT_PTR result);

// The browser of an HTML dialog.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    // Starts loading the HTML resource of this id into the browser.
    virtual BOOL Navigate(UINT htmlResourceId) = 0;
    virtual HRESULT CallFunction(std::wstring_view name, std::span<const std::wstring> arguments,
                                 CDHtmlDialog::PageCallDone done) = 0;
};

// The browser over the client area of the dialog's window, below its controls; null when no
// browser can be made.
std::unique_ptr<BrowserHost> CreateBrowserHost(CDHtmlDialog& dialog);

}  // namespace platform::backend
