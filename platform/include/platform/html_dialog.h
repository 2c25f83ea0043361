// The class library's HTML dialog: a dialog whose client area is a browser showing an HTML
// resource of the program, with the dialog's own controls over the page. The dialog is the
// browser's host: it can give the page an external object (window.external), call the page's
// script functions by name, answer the host hooks (context menu, accelerators) and take page
// events through an HTML event map.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dialog.h"

namespace platform {

// A page element, as an event handler sees it.
class IHTMLElement {
public:
    // VARIANT_TRUE for an element whose text the user edits.
    virtual HRESULT get_isTextEdit(VARIANT_BOOL* result) = 0;

protected:
    ~IHTMLElement() = default;
};

class CDHtmlEventSink;

// Runs a handler on the sink it belongs to.
using DHtmlEventHandler = HRESULT (*)(CDHtmlEventSink* sink, IHTMLElement* element);

// One event of every element with this tag name. The handler's S_OK lets the event go on;
// S_FALSE cancels it. On GTK the page runs in another process and cannot wait for the handler:
// it cancels the event itself unless the element is edited, and the handler's result is unused.
struct DHtmlEventMapEntry {
    DISPID event;
    const wchar_t* tag;
    DHtmlEventHandler handler;
};

namespace detail {
template <class Member>
struct DHtmlHandlerClass;
template <class T>
struct DHtmlHandlerClass<HRESULT (T::*)(IHTMLElement*)> {
    using type = T;
};
}  // namespace detail

template <auto Handler>
HRESULT CallDHtmlHandler(CDHtmlEventSink* sink, IHTMLElement* element) {
    using Sink = typename detail::DHtmlHandlerClass<decltype(Handler)>::type;
    return (static_cast<Sink*>(sink)->*Handler)(element);
}

// An entry for a member function of the sink's class: MapDHtmlTagEvent<&CMyDlg::OnClick>(...).
template <auto Handler>
DHtmlEventMapEntry MapDHtmlTagEvent(DISPID event, const wchar_t* tag) {
    static_assert(std::is_base_of_v<CDHtmlEventSink, typename detail::DHtmlHandlerClass<decltype(Handler)>::type>);
    return {event, tag, &CallDHtmlHandler<Handler>};
}

// The class library's list of all tags, for entries that take an event on every element.
inline constexpr std::array<const wchar_t*, 90> kDHtmlAllTags = {
    L"a", L"abbr", L"acronym", L"address", L"applet", L"area", L"b", L"base", L"basefont",
    L"bdo", L"big", L"blockquote", L"body", L"br", L"button", L"caption", L"center", L"cite",
    L"code", L"col", L"colgroup", L"dd", L"del", L"dir", L"div", L"dfn", L"dl", L"dt", L"em",
    L"fieldset", L"font", L"form", L"frame", L"frameset", L"h1", L"h2", L"h3", L"h4", L"head",
    L"hr", L"html", L"i", L"iframe", L"img", L"input", L"ins", L"isindex", L"kbd", L"label",
    L"legend", L"li", L"link", L"map", L"menu", L"meta", L"noframes", L"noscript", L"object",
    L"ol", L"optgroup", L"option", L"p", L"param", L"pre", L"q", L"s", L"samp", L"script",
    L"select", L"small", L"span", L"strike", L"strong", L"style", L"sub", L"sup", L"table",
    L"tbody", L"td", L"textarea", L"tfoot", L"th", L"thead", L"title", L"tr", L"tt", L"u", L"ul",
    L"var", L"xmp"};

// The receiver of page events, a second base of an HTML dialog.
class CDHtmlEventSink {
public:
    virtual ~CDHtmlEventSink() = default;
    virtual std::span<const DHtmlEventMapEntry> GetDHtmlEventMap() = 0;
};

namespace backend {
class BrowserHost;
}

class CDHtmlDialog : public CDialog {
public:
    CDHtmlDialog(UINT templateId, UINT htmlResourceId, CWnd* parent = nullptr);
    ~CDHtmlDialog() override;

    // Creates the browser over the client area (below the template's controls), starts loading
    // the HTML resource and runs the data exchange.
    BOOL OnInitDialog() override;

    // The object behind the page's window.external; only the dialog's own page gets it. On GTK
    // a call returns to the page before the method runs (the page cannot wait for the program),
    // so the page never sees it fail.
    void SetExternalDispatch(CCmdTarget* external) { external_ = external; }
    // The external object when the page may call it, else null.
    CCmdTarget* GetExternalForPage();

    // Host hooks, asked by the browser.
    virtual BOOL IsExternalDispatchSafe();
    // S_OK: no context menu; S_FALSE: the browser shows its own.
    virtual HRESULT ShowContextMenu(DWORD menuId, POINT* point, IUnknown* commandTarget, IDispatch* object);
    // S_OK: the browser does not process the key; S_FALSE: it does.
    virtual HRESULT TranslateAccelerator(MSG* message, const GUID* commandGroup, DWORD commandId);

    // Calls a function of the page's script by name with the strings as its arguments, in
    // order. S_OK when the call was made; E_PENDING before the page has a document. Where the
    // browser runs the script apart from the program (GTK), the call completes later: `done`
    // gets the outcome and the function's result as text, unless the dialog is gone by then.
    using PageCallDone = std::function<void(HRESULT result, const std::wstring& value)>;
    HRESULT CallPageFunction(std::wstring_view name, std::span<const std::wstring> arguments,
                             PageCallDone done = {});

    // A page event reported by the browser: runs the handler of the first event-map entry for
    // this event and tag (compared without regard to case). S_OK when no entry takes it.
    HRESULT OnPageEvent(DISPID event, std::wstring_view tag, IHTMLElement* element);
    // The entries of the dialog's HTML event map (none when the dialog is no event sink).
    std::span<const DHtmlEventMapEntry> GetPageEventMap();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;

protected:
    UINT m_nHtmlResID;

private:
    CCmdTarget* external_ = nullptr;
    std::unique_ptr<backend::BrowserHost> browser_;
};

}  // namespace platform
