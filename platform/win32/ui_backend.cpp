// The window functions of the UI layer over the Windows API. A dialog of the layer is a
// Windows dialog from its template whose window procedure is replaced, once WM_INITDIALOG
// arrives, by one that gives every message to the dialog's object first; what the object
// leaves goes on to the dialog manager's own procedure, as in the class library.
#include <cstring>
#include <vector>

#include "../ui/backend.h"

#include "ui_browser_keys.h"
#include "ui_windows.h"

namespace {

constexpr wchar_t kObjectProperty[] = L"Oculon.Window.Object";
constexpr wchar_t kProcedureProperty[] = L"Oculon.Window.Procedure";
constexpr wchar_t kModalProperty[] = L"Oculon.Window.Modal";
constexpr wchar_t kEarlyEndProperty[] = L"Oculon.Window.EarlyEnd";

struct ModalState {
    bool ended = false;
    INT_PTR result = 0;
};

// EndDialog before the modal loop runs (from WM_INITDIALOG, say) is kept on the window: the
// dialog is then not shown and the loop ends at once with that result.
ModalState* EarlyEnd(::HWND window) { return static_cast<ModalState*>(::GetPropW(window, kEarlyEndProperty)); }

void DropEarlyEnd(::HWND window) {
    delete EarlyEnd(window);
    ::RemovePropW(window, kEarlyEndProperty);
}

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
        ::RemovePropW(window, kModalProperty);
        DropEarlyEnd(window);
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

// A dialog template of the program's resources (DLGTEMPLATE or DLGTEMPLATEEX) with its
// WS_VISIBLE style taken off, so that the dialog shows only once it is known not to have ended
// while it was being made. Empty when there is no such template.
std::vector<unsigned char> HiddenTemplate(UINT id, bool& visible) {
    ::HMODULE program = ::GetModuleHandleW(nullptr);
    ::HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ::HGLOBAL loaded = found ? ::LoadResource(program, found) : nullptr;
    const auto* bytes = static_cast<const unsigned char*>(loaded ? ::LockResource(loaded) : nullptr);
    const DWORD size = found ? ::SizeofResource(program, found) : 0;
    if (bytes == nullptr || size < sizeof(::DLGTEMPLATE)) return {};
    std::vector<unsigned char> copy(bytes, bytes + size);
    WORD signature = 0;
    std::memcpy(&signature, copy.data() + 2, sizeof(signature));
    const std::size_t styleOffset = signature == 0xFFFF ? 12 : 0;  // DLGTEMPLATEEX: after version, helpID, exStyle
    if (copy.size() < styleOffset + sizeof(DWORD)) return {};
    DWORD style = 0;
    std::memcpy(&style, copy.data() + styleOffset, sizeof(style));
    visible = (style & WS_VISIBLE) != 0;
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(copy.data() + styleOffset, &style, sizeof(style));
    return copy;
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
    bool visible = false;
    const std::vector<unsigned char> hidden = HiddenTemplate(templateId, visible);
    if (hidden.empty()) return nullptr;
    ::HWND window = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const ::DLGTEMPLATE*>(hidden.data()), Native(parent),
                                                 &TemplateDialogProc, reinterpret_cast<LPARAM>(&dialog));
    if (window != nullptr && visible && EarlyEnd(window) == nullptr) ::ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

// The dialog's own loop, as the class library runs it: keys for the browser go to the
// browser first (which asks the dialog's TranslateAccelerator), then to the dialog manager.
platform::INT_PTR RunModalLoop(HWND dialog) {
    ::HWND window = Native(dialog);
    if (const ModalState* early = EarlyEnd(window)) {
        const INT_PTR result = early->result;
        DropEarlyEnd(window);
        return result;
    }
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
    ::HWND window = Native(dialog);
    auto* state = static_cast<ModalState*>(::GetPropW(window, kModalProperty));
    if (state == nullptr) {
        if (ModalState* early = EarlyEnd(window)) {
            early->result = result;
        } else {
            ::SetPropW(window, kEarlyEndProperty, new ModalState{true, result});
        }
        return;
    }
    state->ended = true;
    state->result = result;
    ::PostMessageW(Native(dialog), WM_NULL, 0, 0);
}

}  // namespace platform::backend
