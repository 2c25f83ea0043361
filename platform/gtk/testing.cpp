/*
 * Gives tests a way into a dialog's GTK side. Each dialog call first looks up the handle through
 * DialogWindow::FromHandle, so a handle that is not live gives null, an empty list or false
 * instead of a bad cast. It then reads the dialog's GTK window, client content, controls or system
 * menu. MessageRecorder owns a widgetless window that stores what its DefaultProc receives.
 */
#include "testing.h"

#include "dialog_window.h"

namespace platform::gtk::testing {

GtkWindow* WindowOf(HWND dialog) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    return window ? window->window() : nullptr;
}

WebKitWebView* WebViewOf(HWND dialog) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    // The client content is type-checked before the cast, because a dialog without a browser holds
    // some other widget there.
    if (window == nullptr || !WEBKIT_IS_WEB_VIEW(window->clientContent())) return nullptr;
    return WEBKIT_WEB_VIEW(window->clientContent());
}

GtkWidget* ControlWidget(HWND dialog, int id) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    // Control(id) can be null for an id the dialog lacks, so it is checked before widget().
    NativeWindow* control = window ? window->Control(id) : nullptr;
    return control ? control->widget() : nullptr;
}

std::vector<std::wstring> SystemMenuTexts(HWND dialog) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    std::vector<std::wstring> texts;
    if (window == nullptr || window->systemMenu() == nullptr) return texts;
    for (const SystemMenu::Item& item : window->systemMenu()->items()) {
        // Separators become empty strings rather than being skipped, so each index still matches
        // its menu item.
        texts.push_back((item.flags & MF_SEPARATOR) ? std::wstring() : item.text);
    }
    return texts;
}

bool ChooseSystemMenuItem(HWND dialog, std::wstring_view text) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    // False when there is no live dialog or no system menu, otherwise the result of Choose.
    return window != nullptr && window->systemMenu() != nullptr && window->systemMenu()->Choose(text);
}

void SetUriLauncher(HWND dialog, std::function<void(const std::string& uri)> launcher) {
    if (DialogWindow* window = DialogWindow::FromHandle(dialog)) window->SetUriLauncher(std::move(launcher));
}

class MessageRecorder::Window : public NativeWindow {
public:
    GtkWidget* widget() const override { return nullptr; }
    // Send reaches this only while no object is bound to the window, so a bound object's messages
    // are not recorded.
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, wParam, lParam});
        return 0;
    }

    std::vector<Message> messages;
};

MessageRecorder::MessageRecorder() : window_(new Window) {}
// Deleting the window unregisters its handle, so messages sent afterwards find no window.
MessageRecorder::~MessageRecorder() { delete window_; }
HWND MessageRecorder::handle() const { return window_->handle(); }
const std::vector<MessageRecorder::Message>& MessageRecorder::messages() const { return window_->messages; }

}  // namespace platform::gtk::testing
