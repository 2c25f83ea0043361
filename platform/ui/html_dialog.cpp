/*
 * Dialogs whose client area shows an HTML resource in a browser from the backend. OnInitDialog
 * creates the browser and starts navigation, WM_DESTROY drops it, and calls into the page fail
 * with E_PENDING while there is none. Page events reach handlers only when the object also derives
 * from CDHtmlEventSink, matched by event id and by tag name ignoring ASCII case.
 */
#include "platform/html_dialog.h"

#include "backend.h"
#include "platform/text.h"

namespace platform {

CDHtmlDialog::CDHtmlDialog(UINT templateId, UINT htmlResourceId, CWnd* parent)
    : CDialog(templateId, parent), m_nHtmlResID(htmlResourceId) {}

CDHtmlDialog::~CDHtmlDialog() {
    // While this part of the object still exists, so that WM_DESTROY releases the browser.
    if (m_hWnd != nullptr) DestroyWindow();
}

const MessageMap* CDHtmlDialog::GetThisMessageMap() {
    static const MessageMap map{&CDialog::GetThisMessageMap, {}};
    return &map;
}

const MessageMap* CDHtmlDialog::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CDHtmlDialog::OnInitDialog() {
    const BOOL result = CDialog::OnInitDialog();
    // Created after the base class binds controls; if the backend can make no browser the dialog
    // still opens without one.
    browser_ = backend::CreateBrowserHost(*this);
    if (browser_) browser_->Navigate(m_nHtmlResID);
    return result;
}

LRESULT CDHtmlDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) browser_.reset();
    return CDialog::WindowProc(message, wParam, lParam);
}

CCmdTarget* CDHtmlDialog::GetExternalForPage() {
    // With IsExternalDispatchSafe as defined here answering FALSE, no external object is given to
    // the page.
    if (external_ == nullptr || !IsExternalDispatchSafe()) return nullptr;
    return external_;
}

BOOL CDHtmlDialog::IsExternalDispatchSafe() { return FALSE; }

HRESULT CDHtmlDialog::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_FALSE; }

HRESULT CDHtmlDialog::TranslateAccelerator(MSG*, const GUID*, DWORD) { return S_FALSE; }

HRESULT CDHtmlDialog::CallPageFunction(std::wstring_view name, std::span<const std::wstring> arguments,
                                       PageCallDone done) {
    if (!browser_) return E_PENDING;
    return browser_->CallFunction(name, arguments, std::move(done));
}

std::span<const DHtmlEventMapEntry> CDHtmlDialog::GetPageEventMap() {
    auto* sink = dynamic_cast<CDHtmlEventSink*>(this);
    return sink ? sink->GetDHtmlEventMap() : std::span<const DHtmlEventMapEntry>{};
}

HRESULT CDHtmlDialog::OnPageEvent(DISPID event, std::wstring_view tag, IHTMLElement* element) {
    auto* sink = dynamic_cast<CDHtmlEventSink*>(this);
    if (sink == nullptr) return S_OK;
    for (const DHtmlEventMapEntry& entry : sink->GetDHtmlEventMap()) {
        // The first matching entry wins; an event with no entry is answered S_OK.
        if (entry.event == event && EqualsIgnoreAsciiCase(entry.tag, tag)) return entry.handler(sink, element);
    }
    return S_OK;
}

}  // namespace platform
