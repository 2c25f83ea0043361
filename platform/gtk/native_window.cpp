/*
 * Keeps the set of addresses of live native windows, so a handle is cast back to a window only
 * while that window exists. Each window enters the set when it is constructed and leaves it when
 * it is destroyed. Messages go to the window's bound class-library object when there is one, else
 * to DefaultProc. MnemonicLabel rewrites dialog mnemonics for GTK.
 */
#include "native_window.h"

#include <set>

#include "platform/text.h"

namespace platform::gtk {
namespace {

// Handles are made and used on the UI thread only.
std::set<const void*>& LiveHandles() {
    static std::set<const void*> handles;
    return handles;
}

}  // namespace

void RegisterHandle(const void* handle) { LiveHandles().insert(handle); }
void UnregisterHandle(const void* handle) { LiveHandles().erase(handle); }
bool IsLiveHandle(const void* handle) { return handle != nullptr && LiveHandles().contains(handle); }

NativeWindow::NativeWindow() { RegisterHandle(this); }

NativeWindow::~NativeWindow() {
    // The object is unbound while this window is still registered, so its m_hWnd stops naming a
    // window that is gone.
    DetachObject();
    UnregisterHandle(this);
}

NativeWindow* NativeWindow::FromHandle(HWND handle) {
    return IsLiveHandle(handle) ? static_cast<NativeWindow*>(handle) : nullptr;
}

LRESULT NativeWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) {
    if (object_ != nullptr) return object_->WindowProc(message, wParam, lParam);
    return DefaultProc(message, wParam, lParam);
}

LRESULT NativeWindow::DefaultProc(UINT, WPARAM, LPARAM) { return 0; }

void NativeWindow::DetachObject() {
    CWnd* object = object_;
    // object_ is cleared before Detach, so a Send made during Detach no longer reaches the object.
    object_ = nullptr;
    // An object whose m_hWnd already names another window keeps it.
    if (object != nullptr && object->m_hWnd == handle()) object->Detach();
}

// Example: "&Save && Exit_1" becomes "_Save & Exit__1"; a lone trailing "&" becomes "_".
std::string MnemonicLabel(std::wstring_view text) {
    std::wstring label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                label += L'&';
                ++i;
            } else {
                label += L'_';
            }
        } else if (text[i] == L'_') {
            label += L"__";
        } else {
            label += text[i];
        }
    }
    return WideToUtf8(label);
}

}  // namespace platform::gtk
