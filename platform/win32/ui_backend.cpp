// The window functions of the UI layer over the Windows API. A dialog of the layer is a
// Windows dialog from its template whose window procedure is replaced, once WM_INITDIALOG
// arrives, by one that gives every message to the dialog's object first; what the object
// leaves goes on to the dialog manager's own procedure, as in the class library.
#include "../ui/backend.h"

#include "ui_browser_keys.h"
#include "ui_windows.h"

namespace {

constexpr wchar_t kObjectProperty[] = L"Oculon.Window.Object";
constexpr wchar_t kProcedureProperty[] = L"Oculon.Window.Procedure";
constexpr wchar_t kModalProperty[] = L"Oculon.Window.Modal";

struct ModalState {
    bool ended = false;
    INT_PTR result = 0;
};

::HWND Native(platform::HWND window) { return static_cast<::HWND>(window); }

platform::CWnd* ObjectOf(::HWND window) { return static_cast<platform::CWnd*>(::GetPropW(window, kObjectProperty)); }

BOOL CALLBACK DetachControlObject(::HWND control, LPARAM) {
    if (platform::CWnd* object = ObjectOf(control)) object->Detach();
    return TRUE;
}

LRESULT CALLBACK DialogWindowProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto original = reinterpret_cast<WNDPROC>(::GetPropW(window, kProcedureProperty));
    if (message == WM_NCDESTROY) {
        platform::CWnd* object = ObjectOf(window);
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        ::RemovePropW(window, kProcedureProperty);
        if (object != nullptr) object->Detach();
        return ::CallWindowProcW(original, window, message, wParam, lParam);
    }
    platform::CWnd* object = ObjectOf(window);
    const LRESULT result = object ? object->WindowProc(message, wParam, lParam)
                                  : ::CallWindowProcW(original, window, message, wParam, lParam);
    if (message == WM_DESTROY) {
        // The objects bound to the dialog's controls let go of them as they go.
        ::EnumChildWindows(window, &DetachControlObject, 0);
    }
    return result;
}

// The template's dialog procedure: it binds the object and hands the window to
// DialogWindowProc; the dialog manager's default handling does the rest.
INT_PTR CALLBACK TemplateDialogProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* dialog = reinterpret_cast<platform::CDialog*>(lParam);
    dialog->Attach(window);
    const LONG_PTR original = ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DialogWindowProc));
    ::SetPropW(window, kProcedureProperty, reinterpret_cast<HANDLE>(original));
    return dialog->WindowProc(WM_INITDIALOG, wParam, 0);
}

bool IsKeyboardMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

}  // namespace

namespace platform::backend {

platform::LRESULT SendMessage(HWND window, UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    return ::SendMessageW(Native(window), message, wParam, lParam);
}

platform::LRESULT DefaultWindowProc(HWND window, UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    auto original = reinterpret_cast<WNDPROC>(::GetPropW(Native(window), kProcedureProperty));
    if (original != nullptr) return ::CallWindowProcW(original, Native(window), message, wParam, lParam);
    return ::DefWindowProcW(Native(window), message, wParam, lParam);
}

void BindWindowObject(HWND window, CWnd* object) {
    if (object != nullptr) {
        ::SetPropW(Native(window), kObjectProperty, object);
    } else {
        ::RemovePropW(Native(window), kObjectProperty);
    }
}

BOOL ShowWindow(HWND window, int command) { return ::ShowWindow(Native(window), command); }

BOOL IsWindowVisible(HWND window) { return ::IsWindowVisible(Native(window)); }

BOOL DestroyWindow(HWND window) { return ::DestroyWindow(Native(window)); }

HWND GetDlgItem(HWND dialog, int id) { return ::GetDlgItem(Native(dialog), id); }

HMENU GetSystemMenu(HWND window, BOOL revert) { return ::GetSystemMenu(Native(window), revert); }

BOOL AppendMenu(HMENU menu, UINT flags, platform::UINT_PTR id, const wchar_t* text) {
    return ::AppendMenuW(static_cast<::HMENU>(menu), flags, id, text);
}

HICON LoadIcon(UINT id) { return ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }

HWND CreateDialogWindow(CDialog& dialog, UINT templateId, HWND parent) {
    return ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), Native(parent),
                                &TemplateDialogProc, reinterpret_cast<LPARAM>(&dialog));
}

// The dialog's own loop, as the class library runs it: keys for the browser go to the
// browser first (which asks the dialog's TranslateAccelerator), then to the dialog manager.
platform::INT_PTR RunModalLoop(HWND dialog) {
    ::HWND window = Native(dialog);
    ModalState state;
    ::SetPropW(window, kModalProperty, &state);
    ::HWND owner = ::GetWindow(window, GW_OWNER);
    if (owner != nullptr) ::EnableWindow(owner, FALSE);
    if (!::IsWindowVisible(window)) ::ShowWindow(window, SW_SHOWNORMAL);

    ::MSG message;
    while (!state.ended && ::IsWindow(window)) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
            break;
        }
        if (IsKeyboardMessage(message.message) && platform::win32::TranslateBrowserKey(window, &message)) continue;
        if (::IsDialogMessageW(window, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    if (owner != nullptr) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    if (::IsWindow(window)) {
        ::ShowWindow(window, SW_HIDE);
        ::RemovePropW(window, kModalProperty);
    }
    return state.result;
}

void EndModalLoop(HWND dialog, platform::INT_PTR result) {
    auto* state = static_cast<ModalState*>(::GetPropW(Native(dialog), kModalProperty));
    if (state == nullptr) return;
    state->ended = true;
    state->result = result;
    ::PostMessageW(Native(dialog), WM_NULL, 0, 0);
}

}  // namespace platform::backend
