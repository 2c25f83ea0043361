// The window functions of the UI layer over the GTK backend's windows.
#include "../ui/backend.h"

#include "../ui/dialog_template.h"
#include "dialog_window.h"
#include "icons.h"

namespace platform::backend {

using gtk::DialogWindow;
using gtk::NativeWindow;
using gtk::SystemMenu;

// A message to a handle with no native window is dropped and answers 0; DefaultWindowProc below
// does the same.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeWindow* native = NativeWindow::FromHandle(window);
    return native ? native->Send(message, wParam, lParam) : 0;
}

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeWindow* native = NativeWindow::FromHandle(window);
    return native ? native->DefaultProc(message, wParam, lParam) : 0;
}

void BindWindowObject(HWND window, CWnd* object) {
    if (NativeWindow* native = NativeWindow::FromHandle(window)) native->Bind(object);
}

// Returns whether the window was visible before the call, not whether this call succeeded.
BOOL ShowWindow(HWND window, int command) {
    NativeWindow* native = NativeWindow::FromHandle(window);
    if (native == nullptr) return FALSE;
    const BOOL wasVisible = gtk_widget_get_visible(native->widget());
    if (command == SW_HIDE) {
        gtk_widget_hide(native->widget());
    } else if (DialogWindow::FromHandle(window) != nullptr) {
        gtk_widget_show(native->widget());
    } else {
        gtk_widget_show_all(native->widget());  // a control and the parts it is made of
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    NativeWindow* native = NativeWindow::FromHandle(window);
    return native != nullptr && gtk_widget_get_visible(native->widget());
}

// Only dialog windows can be destroyed here; any other handle answers FALSE.
BOOL DestroyWindow(HWND window) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    if (dialog == nullptr) return FALSE;
    dialog->Destroy();
    return TRUE;
}

// Null when the handle is not a dialog, or when the dialog has no control with that id.
HWND GetDlgItem(HWND dialog, int id) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    NativeWindow* control = window ? window->Control(id) : nullptr;
    return control ? control->handle() : nullptr;
}

// The second argument is ignored. The result is null when the window is not a dialog or has no
// system menu.
HMENU GetSystemMenu(HWND window, BOOL) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    SystemMenu* menu = dialog ? dialog->systemMenu() : nullptr;
    return menu ? menu->handle() : nullptr;
}

// A null text is stored as an empty string.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text) {
    SystemMenu* systemMenu = SystemMenu::FromHandle(menu);
    if (systemMenu == nullptr) return FALSE;
    systemMenu->Append({flags, id, text ? text : L""});
    return TRUE;
}

HICON LoadIcon(UINT id) { return gtk::LoadIconPixbuf(id); }

// Null when there is no template for templateId or no display. The dialog object is attached
// before WM_INITDIALOG is sent, so its handler already sees m_hWnd. The window is shown only
// afterwards, by its template's setting.
HWND CreateDialogWindow(CDialog& dialog, UINT templateId, HWND parent) {
    const auto dialogTemplate = ui::LoadDialogTemplate(templateId);
    if (!dialogTemplate || !gdk_display_get_default()) return nullptr;
    auto* window = new DialogWindow(*dialogTemplate, DialogWindow::FromHandle(parent));
    const HWND handle = window->handle();
    dialog.Attach(handle);
    window->Send(WM_INITDIALOG, 0, 0);
    // WM_INITDIALOG may have destroyed the window (and another may have its address by now).
    if (dialog.m_hWnd != handle) return nullptr;
    window->ShowIfTemplateVisible();
    return handle;
}

// -1 when the handle is not a dialog window.
INT_PTR RunModalLoop(HWND dialog) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    return window ? window->RunModal() : -1;
}

// An unknown handle is ignored.
void EndModalLoop(HWND dialog, INT_PTR result) {
    if (DialogWindow* window = DialogWindow::FromHandle(dialog)) window->EndModal(result);
}

}  // namespace platform::backend
