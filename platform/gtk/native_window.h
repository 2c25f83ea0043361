// The GTK backend's windows. A window handle (HWND, HMENU) is the address of one of these
// objects; handles are checked against the live objects, so a message to a window that is
// gone does nothing, as on Windows.
#pragma once

// Platform headers come first: GLib defines TRUE and FALSE as macros.
#include "platform/window.h"

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

// Registry of live handles (the window manager's handle table).
void RegisterHandle(const void* handle);
void UnregisterHandle(const void* handle);
bool IsLiveHandle(const void* handle);

class NativeWindow {
public:
    NativeWindow();
    virtual ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    HWND handle() { return this; }
    // The window of a live handle, else null.
    static NativeWindow* FromHandle(HWND handle);

    // A message to the window: through its bound object when it has one, else the default.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);
    // The window system's own handling.
    virtual LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    void Bind(CWnd* object) { object_ = object; }
    CWnd* object() const { return object_; }
    // Unbinds the object, whose m_hWnd then no longer names this window.
    void DetachObject();

    virtual GtkWidget* widget() const = 0;
    int id() const { return id_; }

protected:
    int id_ = 0;

private:
    CWnd* object_ = nullptr;
};

// Converts dialog text ("&" marks a mnemonic, "&&" is a plain "&") to a GTK mnemonic label.
std::string MnemonicLabel(std::wstring_view text);

}  // namespace platform::gtk
