// What tests of the GTK host reach of its windows: the GTK widgets behind a dialog's handle,
// the system menu as the user sees it, and the launcher of outside addresses.
#pragma once

#include "platform/ui_types.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gtk::testing {

// Null for a handle that is not a live dialog (or, for the view, a dialog without a browser).
GtkWindow* WindowOf(HWND dialog);
WebKitWebView* WebViewOf(HWND dialog);
GtkWidget* ControlWidget(HWND dialog, int id);

// The entries of the system menu (separators as empty texts), and a click on one by its text.
std::vector<std::wstring> SystemMenuTexts(HWND dialog);
bool ChooseSystemMenuItem(HWND dialog, std::wstring_view text);

// Receives the addresses the dialog would open in the system's browser.
void SetUriLauncher(HWND dialog, std::function<void(const std::string& uri)> launcher);

// A window that records the messages sent to it, for handlers that message their window.
class MessageRecorder {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    HWND handle() const;
    const std::vector<Message>& messages() const;

private:
    class Window;
    Window* window_;
};

}  // namespace platform::gtk::testing
