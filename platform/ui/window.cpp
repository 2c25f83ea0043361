/*
 * Window objects that wrap a backend window handle. Attach binds the object so the backend sends
 * its messages to WindowProc, which looks for an entry in the class's message map and otherwise
 * falls back to the window system's default handling; Detach unbinds. Control classes such as
 * combo boxes and progress bars turn each call into one or two messages to their window.
 */
#include "platform/window.h"

#include "backend.h"

namespace platform {

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const wchar_t* text) {
    return backend::AppendMenu(m_hMenu, flags, id, text);
}

CWnd::~CWnd() { Detach(); }

BOOL CWnd::Attach(HWND window) {
    // Fails on a null handle or when the object already has a window, so one object never holds
    // two.
    if (window == nullptr || m_hWnd != nullptr) return FALSE;
    m_hWnd = window;
    backend::BindWindowObject(window, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    // Unbinds before forgetting the handle so messages no longer reach this object.
    if (window != nullptr) backend::BindWindowObject(window, nullptr);
    m_hWnd = nullptr;
    return window;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return backend::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ShowWindow(int command) { return backend::ShowWindow(m_hWnd, command); }

BOOL CWnd::IsWindowVisible() const { return backend::IsWindowVisible(m_hWnd); }

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    // The returned menu object is a member reused on each call, so the pointer lives only as long
    // as this window object.
    systemMenu_.m_hMenu = backend::GetSystemMenu(m_hWnd, revert);
    return systemMenu_.m_hMenu != nullptr ? &systemMenu_ : nullptr;
}

// The window gets WM_DESTROY while the object is still bound; the backend detaches the
// object (and those of the window's controls) once the window is gone.
BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    return backend::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return backend::DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A WM_NOTIFY without a header cannot be matched, so it is left to default handling.
        if (header == nullptr) return FALSE;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    const MessageMapEntry* entry = FindMessageEntry(message, code, id);
    if (entry == nullptr) return FALSE;

    *result = 0;
    // The handler's kind fixes its arguments: a command takes none, a system command gets the
    // command id from wParam, a notify handler gets the header and the result, which is 0 unless
    // it sets another.
    if (const auto* handler = std::get_if<CommandHandler>(&entry->handler)) {
        (this->**handler)();
    } else if (const auto* handler = std::get_if<SysCommandHandler>(&entry->handler)) {
        (this->**handler)(static_cast<UINT>(wParam), lParam);
    } else if (const auto* handler = std::get_if<NotifyHandler>(&entry->handler)) {
        (this->**handler)(reinterpret_cast<NMHDR*>(lParam), result);
    }
    return TRUE;
}

void CWnd::OnSysCommand(UINT id, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, id, lParam); }

int CComboBox::AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

// Const getters send through the backend directly because the member SendMessage is not const.
int CComboBox::GetCount() const {
    return static_cast<int>(backend::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0));
}

int CComboBox::GetCurSel() const {
    return static_cast<int>(backend::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }

std::wstring CComboBox::GetLBText(int index) const {
    const LRESULT length = backend::SendMessage(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // Asks the length first and allocates one extra unit for the terminator the control writes,
    // then trims it off.
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    backend::SendMessage(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void CProgressCtrl::SetRange(short lower, short upper) {
    // Both bounds are packed as 16-bit words into lParam: range -5..100 goes in as low 0xFFFB,
    // high 100.
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    // PBM_GETRANGE with wParam TRUE gives the lower bound, FALSE the upper.
    lower = static_cast<int>(backend::SendMessage(m_hWnd, PBM_GETRANGE, TRUE, 0));
    upper = static_cast<int>(backend::SendMessage(m_hWnd, PBM_GETRANGE, FALSE, 0));
}

int CProgressCtrl::SetPos(int position) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0));
}

int CProgressCtrl::GetPos() const { return static_cast<int>(backend::SendMessage(m_hWnd, PBM_GETPOS, 0, 0)); }

}  // namespace platform
