// The class library's command targets and windows: message maps, dispatch maps (automation
// by name), windows, the system menu and the two common controls the monitor uses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/ui_types.h"

namespace platform {

class CCmdTarget;

// --- Message maps -------------------------------------------------------------------------

using CommandHandler = void (CCmdTarget::*)();
using SysCommandHandler = void (CCmdTarget::*)(UINT id, LPARAM lParam);
using NotifyHandler = void (CCmdTarget::*)(NMHDR* header, LRESULT* result);

struct MessageMapEntry {
    UINT message;  // WM_COMMAND, WM_NOTIFY or the window message itself
    UINT code;     // notification code of WM_COMMAND and WM_NOTIFY entries (0 for commands)
    UINT id;       // control or command id of WM_COMMAND and WM_NOTIFY entries
    std::variant<CommandHandler, SysCommandHandler, NotifyHandler> handler;
};

struct MessageMap {
    const MessageMap* (*base)();  // the base class's map, null at the root
    std::span<const MessageMapEntry> entries;
};

// Entries as the class library's map macros make them.
template <class T>
MessageMapEntry MapCommand(UINT id, void (T::*handler)()) {
    static_assert(std::is_base_of_v<CCmdTarget, T>);
    return {WM_COMMAND, BN_CLICKED, id, static_cast<CommandHandler>(handler)};
}
template <class T>
MessageMapEntry MapControlNotification(UINT code, UINT id, void (T::*handler)()) {
    static_assert(std::is_base_of_v<CCmdTarget, T>);
    return {WM_COMMAND, code, id, static_cast<CommandHandler>(handler)};
}
template <class T>
MessageMapEntry MapNotify(UINT code, UINT id, void (T::*handler)(NMHDR*, LRESULT*)) {
    static_assert(std::is_base_of_v<CCmdTarget, T>);
    return {WM_NOTIFY, code, id, static_cast<NotifyHandler>(handler)};
}
template <class T>
MessageMapEntry MapSysCommand(void (T::*handler)(UINT, LPARAM)) {
    static_assert(std::is_base_of_v<CCmdTarget, T>);
    return {WM_SYSCOMMAND, 0, 0, static_cast<SysCommandHandler>(handler)};
}

// --- Dispatch maps ------------------------------------------------------------------------

// A method reached by automation: one string argument (VTS_BSTR), no result.
using DispatchMethod = void (CCmdTarget::*)(const wchar_t* argument);

struct DispatchMapEntry {
    const wchar_t* name;
    DispatchMethod method;
};

struct DispatchMap {
    const DispatchMap* (*base)();
    std::span<const DispatchMapEntry> entries;
};

template <class T>
DispatchMapEntry MapDispatchFunction(const wchar_t* name, void (T::*method)(const wchar_t*)) {
    static_assert(std::is_base_of_v<CCmdTarget, T>);
    return {name, static_cast<DispatchMethod>(method)};
}

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);

// The root of everything that takes commands or automation calls.
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;
    static const DispatchMap* GetThisDispatchMap();
    virtual const DispatchMap* GetDispatchMap() const;

    // Runs the handler of a WM_COMMAND entry (this class's map first, then its bases').
    BOOL OnCmdMsg(UINT id, UINT code);

    // Automation: once enabled, the object answers calls of its dispatch map by name.
    void EnableAutomation() { automationEnabled_ = true; }
    CCmdTarget* GetIDispatch() { return automationEnabled_ ? this : nullptr; }

    // Dispatch ids count the entries from 1, this class's map first; names are compared
    // without regard to ASCII case. DISPID_UNKNOWN when there is no such method.
    DISPID GetDispatchId(std::wstring_view name) const;
    std::wstring GetDispatchName(DISPID id) const;
    // DISP_E_MEMBERNOTFOUND for an unknown id or before automation is enabled. Virtual, so that
    // a derived class can see every call the page makes on its way to the map.
    virtual HRESULT InvokeDispatch(DISPID id, const wchar_t* argument);

protected:
    // The handler of a map entry that matches, walking from this class's map to the root.
    const MessageMapEntry* FindMessageEntry(UINT message, UINT code, UINT id) const;

private:
    const DispatchMapEntry* FindDispatchEntry(DISPID id) const;

    bool automationEnabled_ = false;
};

// --- Windows ------------------------------------------------------------------------------

class CMenu {
public:
    HMENU m_hMenu = nullptr;

    // MF_SEPARATOR, or MF_STRING with a command id and its text ("&" marks the mnemonic).
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr);
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // Binds the object to a window: messages to the window reach WindowProc.
    BOOL Attach(HWND window);
    HWND Detach();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    // The window's system menu, null for a window without one.
    CMenu* GetSystemMenu(BOOL revert);
    virtual BOOL DestroyWindow();

    // Every message to the window: the message map first, else the default procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the map's handler; FALSE when no entry takes the message.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The system's own handling of system-menu commands.
    void OnSysCommand(UINT id, LPARAM lParam);

private:
    CMenu systemMenu_;
};

class CComboBox : public CWnd {
public:
    int AddString(const wchar_t* text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    void ResetContent();
    std::wstring GetLBText(int index) const;
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int position);
    int GetPos() const;
};

}  // namespace platform
