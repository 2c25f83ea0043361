// The browser of an HTML dialog on Windows: the WebBrowser control in a container of our own.
//
// - The site (client site, in-place site and frame, document host UI handler) puts the control
//   over the dialog's client area, below the template's controls, and gives the dialog its host
//   hooks: the context menu, the accelerators and window.external.
// - The page is "res://<program>/<id>", which the browser reads from the program's resources;
//   the page's "res:/PNG/#153" images resolve the same way.
// - Only that page is shown (ui_navigation.h): every other navigation is cancelled, and a new
//   window that the user asks for with a web address opens in the system's browser instead.
// - Select-start and drag-start of the page's document reach the dialog's HTML event map with
//   the element the event started on; a handler's S_FALSE cancels the event.
// - Page functions are called through the document's script object by name.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../ui/backend.h"
#include "ui_browser_keys.h"
#include "ui_connection.h"
#include "ui_navigation.h"

namespace {

using platform::win32::Connect;
using platform::win32::Disconnect;

// The dialog window carries the host under this property so that TranslateBrowserKey can find it
// from the window alone; Create sets it last and the destructor takes it off first.
constexpr wchar_t kBrowserProperty[] = L"Oculon.Window.Browser";

// The document's select-start and drag-start carry the element events' ids, which the HTML
// event maps name.
constexpr DISPID kSelectStart = static_cast<DISPID>(DISPID_HTMLDOCUMENTEVENTS2_ONSELECTSTART);
// OnDocumentEvent looks only for these two ids and passes them on to the dialog's event map; every
// other document event id is ignored there.
constexpr DISPID kDragStart = static_cast<DISPID>(DISPID_HTMLDOCUMENTEVENTS2_ONDRAGSTART);
static_assert(kSelectStart == static_cast<DISPID>(0x8001000Cu) && kDragStart == static_cast<DISPID>(0x8001000Bu));

// DIID_HTMLDocumentEvents2, which the SDK declares but its uuid library does not carry.
constexpr ::IID kHtmlDocumentEvents2 = {0x3050f613, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

// Releases the interface, if there is one, and nulls the pointer, so a second call on the same
// variable, or a call on one never set, does nothing.
template <class Interface>
void Release(Interface*& pointer) {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
}

// A null BSTR gives an empty string; SysStringLen makes the copy keep embedded nulls rather than
// stop at the first one.
std::wstring FromBstr(BSTR text) { return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring(); }

// The COM identity of an object, for comparing two pointers to it.
bool IsSameObject(::IUnknown* a, ::IUnknown* b) {
    // Two nulls are not the same object here, so an event frame compared against a browser that
    // was never created is never taken for the top frame.
    if (a == nullptr || b == nullptr) return false;
    ::IUnknown* first = nullptr;
    ::IUnknown* second = nullptr;
    // COM gives each object one IUnknown pointer, so querying both for IID_IUnknown and comparing
    // the results finds the same object even when a and b are different interfaces of it, such as
    // a frame's IDispatch and the IWebBrowser2.
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second));
    // A failed query leaves its pointer null, and then the answer is false, even if both queries
    // failed.
    const bool same = first != nullptr && first == second;
    Release(first);
    Release(second);
    return same;
}

// The reference count of the objects below, which the browser may keep after the host is gone.
class ReferenceCounted {
protected:
    // Protected so that these objects are deleted only through ReleaseReference; virtual so that
    // delete this destroys the whole derived object.
    virtual ~ReferenceCounted() = default;
    ULONG AddReference() { return ++references_; }
    // Deletes the object when the count reaches zero, so the returned count is the only thing a
    // caller may use afterwards.
    ULONG ReleaseReference() {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at one for the creator's reference. Example: new gives 1, the browser's AddRef makes
    // 2, the host's Release in its destructor makes 1, and the browser's last Release makes 0 and
    // deletes the object.
    ULONG references_ = 1;
};

// An IDispatch without type information, known as IID_IDispatch and by one more interface id.
class DispatchObject : public ::IDispatch, private ReferenceCounted {
public:
    // alias_ is the one extra interface id QueryInterface answers to; ExternalObject passes
    // IID_IDispatch itself, so it answers only to IUnknown and IDispatch, while each EventSink
    // passes its events interface so that the connection point accepts it.
    explicit DispatchObject(REFIID alias) : alias_(alias) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Every accepted id gets the same IDispatch pointer, which keeps one IUnknown identity for
        // all of them.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != alias_) return E_NOINTERFACE;
        *object = static_cast<::IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // No type information is offered, so callers must go through GetIDsOfNames and Invoke by id.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ::ITypeInfo**) override { return E_NOTIMPL; }

protected:
    const IID alias_;
};

// window.external: names and calls go to the dispatch map of the dialog's external object.
class ExternalObject final : public DispatchObject {
public:
    // Holds the dialog without owning it; the host's destructor calls Detach, so a page still
    // holding window.external afterwards gets errors instead of reaching the dialog.
    explicit ExternalObject(platform::CDHtmlDialog* dialog) : DispatchObject(IID_IDispatch), dialog_(dialog) {}
    void Detach() { dialog_ = nullptr; }

    // Only the first name, the member itself, is looked up; named arguments are not supported, so
    // a count above one reports an unknown name even when the member was found, and ids past the
    // first stay DISPID_UNKNOWN.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        // The target is asked for on each call, so a dialog that stops offering its external
        // object makes later lookups fail with an unknown name.
        platform::CCmdTarget* target = Target();
        if (target == nullptr) return DISP_E_UNKNOWNNAME;
        ids[0] = target->GetDispatchId(names[0]);
        return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO*, UINT* argumentError) override {
        platform::CCmdTarget* target = Target();
        // Only method calls reach the dialog; a property get or put on window.external reports the
        // member as not found.
        if (target == nullptr || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // Each external method takes exactly one argument, turned into text; for example a call
        // with the number 5 passes the text "5" to InvokeDispatch.
        if (parameters == nullptr || parameters->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        if (parameters->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        VARIANT text;
        ::VariantInit(&text);
        // An argument that cannot be changed to a string fails here, with argument 0 named as the
        // bad one.
        if (FAILED(::VariantChangeType(&text, &parameters->rgvarg[0], 0, VT_BSTR))) {
            if (argumentError != nullptr) *argumentError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // The text is copied out before VariantClear frees the BSTR.
        const std::wstring argument = FromBstr(text.bstrVal);
        ::VariantClear(&text);
        // The result is left empty whatever InvokeDispatch does; only its HRESULT reaches the
        // page.
        if (result != nullptr) ::VariantInit(result);
        return target->InvokeDispatch(id, argument.c_str());
    }

private:
    // Null after Detach, and also whenever the dialog has no external object for the page.
    platform::CCmdTarget* Target() const { return dialog_ ? dialog_->GetExternalForPage() : nullptr; }

    platform::CDHtmlDialog* dialog_;
};

// A page element as the dialog's event handlers see it.
class PageElement final : public platform::IHTMLElement {
public:
    // Wraps the element without taking a reference, so it is valid only while the caller keeps the
    // element alive, as OnDocumentEvent does around the handler's call.
    explicit PageElement(::IHTMLElement* element) : element_(element) {}
    platform::HRESULT get_isTextEdit(platform::VARIANT_BOOL* result) override {
        if (result == nullptr) return E_POINTER;
        ::VARIANT_BOOL textEdit = VARIANT_FALSE;
        // The out value is written even when the element's call fails, and is then VARIANT_FALSE.
        const HRESULT outcome = element_->get_isTextEdit(&textEdit);
        *result = textEdit;
        return outcome;
    }

private:
    ::IHTMLElement* element_;
};

// Declared ahead because the sink and the site keep pointers to the host and call it from members
// defined after its class.
class WebBrowserHost;

// Events of the control (DWebBrowserEvents2) and of its document (HTMLDocumentEvents2).
class EventSink final : public DispatchObject {
public:
    // events is the dispinterface id the sink is advised on; Invoke compares it to tell document
    // events from browser events, since both arrive through the same method.
    EventSink(WebBrowserHost* host, REFIID events) : DispatchObject(events), host_(host) {}
    void Detach() { host_ = nullptr; }

    // Events are called by id, so names are never looked up.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result, EXCEPINFO*,
                                     UINT*) override;

private:
    // Cleared by Detach in the host's destructor, after which Invoke ignores every event.
    WebBrowserHost* host_;
};

// The control's site: client site, in-place site and frame, and document host UI handler.
class BrowserSite final : public ::IOleClientSite,
                          public ::IOleInPlaceSite,
                          public ::IOleInPlaceFrame,
                          public ::IDocHostUIHandler,
                          private ReferenceCounted {
public:
    // The site does not own external_; it only hands out references to it, and the host releases
    // the creating reference.
    BrowserSite(WebBrowserHost* host, platform::CDHtmlDialog* dialog, ::HWND window, ExternalObject* external)
        : host_(host), dialog_(dialog), window_(window), external_(external) {}
    // The browser may keep the site after the host is destroyed; after Detach the hooks that need
    // the dialog give default answers, such as S_FALSE from TranslateAcceleratorW and S_OK from
    // ShowContextMenu, which leaves no menu shown.
    void Detach() {
        host_ = nullptr;
        dialog_ = nullptr;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // One object answers for all its interfaces; IOleWindow resolves to the in-place site and
        // IOleInPlaceUIWindow to the frame, and both reach the same GetWindow, which returns the
        // dialog window.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
            *object = static_cast<::IOleClientSite*>(this);
        } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
            *object = static_cast<::IOleInPlaceSite*>(this);
        } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
            *object = static_cast<::IOleInPlaceFrame*>(this);
        } else if (iid == IID_IDocHostUIHandler) {
            *object = static_cast<::IDocHostUIHandler*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, ::IMoniker**) override { return E_NOTIMPL; }
    // No container is offered, so the control runs as a lone object in the dialog.
    HRESULT STDMETHODCALLTYPE GetContainer(::IOleContainer** container) override {
        if (container != nullptr) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and of the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(::HWND* window) override {
        if (window == nullptr) return E_POINTER;
        *window = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // The control is given the dialog's whole client area as both its position and its clip, and
    // the site itself as the frame; no document window is offered.
    HRESULT STDMETHODCALLTYPE GetWindowContext(::IOleInPlaceFrame** frame, ::IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) override {
        if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || frameInfo == nullptr) {
            return E_POINTER;
        }
        *frame = static_cast<::IOleInPlaceFrame*>(this);
        // The frame is handed out with a reference of its own, which the caller releases.
        AddRef();
        *document = nullptr;
        ::GetClientRect(window_, position);
        *clip = *position;
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = window_;
        // No accelerator table: keys reach the dialog through TranslateKey and the handler's
        // TranslateAcceleratorW instead.
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    // Defined after WebBrowserHost, whose PlaceControl it calls.
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override;

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no tool space, menus or status bar here.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    // Refusing border space keeps the control from taking toolbar room out of the dialog.
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(::IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, ::HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // The Windows headers name these methods by their macro's expansion.
    HRESULT STDMETHODCALLTYPE TranslateAcceleratorW(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD menuId, ::POINT* point, ::IUnknown* commandTarget,
                                              ::IDispatch* object) override {
        // With no dialog, S_OK still tells the browser the menu was handled, so no default menu
        // appears.
        if (dialog_ == nullptr) return S_OK;
        // A missing point becomes (0, 0), so the dialog always receives a valid pointer.
        platform::POINT at{point ? point->x : 0, point ? point->y : 0};
        return dialog_->ShowContextMenu(menuId, &at, reinterpret_cast<platform::IUnknown*>(commandTarget),
                                        reinterpret_cast<platform::IDispatch*>(object));
    }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        if (info == nullptr) return E_POINTER;
        // No 3D border around the page, and themed controls inside it.
        info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, ::IOleInPlaceActiveObject*, ::IOleCommandTarget*, ::IOleInPlaceFrame*,
                                     ::IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, ::IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    // This overload, of IDocHostUIHandler, is the one that passes keys to the dialog; the frame's
    // overload above always leaves them alone with S_FALSE.
    HRESULT STDMETHODCALLTYPE TranslateAcceleratorW(LPMSG message, const ::GUID* commandGroup, DWORD commandId) override {
        if (dialog_ == nullptr || message == nullptr) return S_FALSE;
        // The message is copied field by field, point included, into the layer's own MSG type;
        // S_OK from the dialog tells the browser the key was handled.
        platform::MSG copy{message->hwnd, message->message, message->wParam, message->lParam, message->time,
                           {message->pt.x, message->pt.y}};
        return dialog_->TranslateAccelerator(&copy, reinterpret_cast<const platform::GUID*>(commandGroup), commandId);
    }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key != nullptr) *key = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(::IDropTarget*, ::IDropTarget** target) override {
        if (target != nullptr) *target = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(::IDispatch** dispatch) override;
    // S_FALSE keeps each address as the page gave it.
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) override {
        if (translated != nullptr) *translated = nullptr;
        return S_FALSE;
    }
    // S_FALSE leaves clipboard and drag data unfiltered.
    HRESULT STDMETHODCALLTYPE FilterDataObject(::IDataObject*, ::IDataObject** result) override {
        if (result != nullptr) *result = nullptr;
        return S_FALSE;
    }

private:
    // host_ and dialog_ are cleared by Detach; external_ is reached only while both are set, so
    // the site never touches it after the host is gone.
    WebBrowserHost* host_;
    platform::CDHtmlDialog* dialog_;
    ::HWND window_;
    ExternalObject* external_;
};

// Owns the control and the four COM objects it creates; made by CreateBrowserHost and destroyed
// through BrowserHost's unique_ptr.
class WebBrowserHost final : public platform::backend::BrowserHost {
public:
    WebBrowserHost(platform::CDHtmlDialog& dialog, ::HWND window) : dialog_(dialog), window_(window) {}

    // The property goes first so the modal loop can no longer reach this host, then both sinks are
    // unadvised before the control is stopped and closed; the sinks, site and external object are
    // detached before their creating reference is dropped, since the browser may still hold them.
    ~WebBrowserHost() override {
        ::RemovePropW(window_, kBrowserProperty);
        Disconnect(documentEventsPoint_, documentEventsCookie_);
        Disconnect(browserEventsPoint_, browserEventsCookie_);
        if (browser_ != nullptr) browser_->Stop();
        Release(browser_);
        if (control_ != nullptr) {
            // OLECLOSE_NOSAVE closes without saving anything, after which the control is cut off
            // from the site.
            control_->Close(OLECLOSE_NOSAVE);
            control_->SetClientSite(nullptr);
        }
        Release(control_);
        // All four objects exist even when Create failed part way, because Create makes them
        // before anything can fail.
        for (EventSink* sink : {browserEvents_, documentEvents_}) {
            sink->Detach();
            sink->Release();
        }
        site_->Detach();
        site_->Release();
        external_->Detach();
        external_->Release();
    }

    // The COM objects are made before the control so that a failed Create still leaves the
    // destructor something to detach and release; false comes back when the control cannot be
    // created, activated in place or asked for IWebBrowser2.
    bool Create() {
        external_ = new ExternalObject(&dialog_);
        site_ = new BrowserSite(this, &dialog_, window_, external_);
        browserEvents_ = new EventSink(this, DIID_DWebBrowserEvents2);
        documentEvents_ = new EventSink(this, kHtmlDocumentEvents2);

        if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                      reinterpret_cast<void**>(&control_)))) {
            return false;
        }
        // The site must be set before in-place activation, which asks it for the window and the
        // rectangle.
        control_->SetClientSite(static_cast<::IOleClientSite*>(site_));
        ::OleSetContainedObject(control_, TRUE);
        RECT area;
        ::GetClientRect(window_, &area);
        // Activates the control inside the dialog window over its whole client area.
        if (FAILED(control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<::IOleClientSite*>(site_), 0,
                                    window_, &area)) ||
            FAILED(control_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)))) {
            return false;
        }
        browser_->put_Silent(VARIANT_TRUE);  // the page reports nothing, script errors included

        // OnBeforeNavigate, OnNewWindow and OnDocumentComplete are reached only through this
        // connection, so the navigation checks and the document's events all depend on it.
        browserEventsPoint_ = Connect(browser_, DIID_DWebBrowserEvents2, browserEvents_, browserEventsCookie_);

        // Below the dialog's controls, which stay visible over the page.
        browserWindow_ = BrowserWindow();
        // WS_CLIPSIBLINGS and the bottom of the z-order keep the page from painting over the
        // template's controls; WS_CLIPCHILDREN on the dialog keeps the dialog from painting over
        // the page.
        if (browserWindow_ != nullptr) {
            ::SetWindowLongPtrW(browserWindow_, GWL_STYLE,
                                ::GetWindowLongPtrW(browserWindow_, GWL_STYLE) | WS_CLIPSIBLINGS);
            ::SetWindowPos(browserWindow_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        ::SetWindowLongPtrW(window_, GWL_STYLE, ::GetWindowLongPtrW(window_, GWL_STYLE) | WS_CLIPCHILDREN);
        ::SetPropW(window_, kBrowserProperty, this);
        // The property is set only on success, so TranslateBrowserKey never finds a host whose
        // Create failed.
        return true;
    }

    platform::BOOL Navigate(platform::UINT htmlResourceId) override {
        wchar_t program[MAX_PATH];
        const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        // A length of MAX_PATH or more means the path may have been cut short, so it is refused.
        if (length == 0 || length >= MAX_PATH) return FALSE;
        pageUrl_ = L"res://" + std::wstring(program, length) + L"/" + std::to_wstring(htmlResourceId);
        BSTR url = ::SysAllocString(pageUrl_.c_str());
        VARIANT empty;
        ::VariantInit(&empty);
        // Navigation runs on its own: success means only that it started; the document is ready
        // once OnDocumentComplete arrives.
        const HRESULT result = browser_->Navigate(url, &empty, &empty, &empty, &empty);
        ::SysFreeString(url);
        return SUCCEEDED(result);
    }

    // Returns E_PENDING while there is no document script yet, without calling done; otherwise
    // done is called once with the outcome and the function's result as text.
    platform::HRESULT CallFunction(std::wstring_view name, std::span<const std::wstring> arguments,
                                   platform::CDHtmlDialog::PageCallDone done) override {
        ::IDispatch* script = Script();
        if (script == nullptr) return E_PENDING;
        std::wstring functionName(name);
        LPOLESTR names[] = {functionName.data()};
        DISPID id = DISPID_UNKNOWN;
        HRESULT result = script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        std::wstring text;
        if (SUCCEEDED(result)) {
            // IDispatch::Invoke takes the arguments last first.
            std::vector<VARIANT> values(arguments.size());
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                // Example: arguments a, b, c fill values as c, b, a, so the script sees a as its
                // first parameter.
                VARIANT& value = values[arguments.size() - 1 - i];
                ::VariantInit(&value);
                value.vt = VT_BSTR;
                // Each argument gets its own BSTR, freed by VariantClear after the call whatever
                // its outcome.
                value.bstrVal = ::SysAllocStringLen(arguments[i].data(), static_cast<UINT>(arguments[i].size()));
            }
            DISPPARAMS parameters{values.data(), nullptr, static_cast<UINT>(values.size()), 0};
            VARIANT answer;
            ::VariantInit(&answer);
            EXCEPINFO exception{};
            // -1 marks that no argument has been named as bad.
            UINT argumentError = static_cast<UINT>(-1);
            result = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &answer, &exception, &argumentError);
            for (VARIANT& value : values) ::VariantClear(&value);
            ::SysFreeString(exception.bstrSource);
            ::SysFreeString(exception.bstrDescription);
            ::SysFreeString(exception.bstrHelpFile);
            // A value that is empty, null or cannot become a string leaves text empty; a function
            // returning 42 gives the text "42".
            if (SUCCEEDED(result) && answer.vt != VT_EMPTY && answer.vt != VT_NULL &&
                SUCCEEDED(::VariantChangeType(&answer, &answer, 0, VT_BSTR))) {
                text = FromBstr(answer.bstrVal);
            }
            ::VariantClear(&answer);
        }
        // Script returned the script object with a reference, released here after the call.
        script->Release();
        // done is called also when the name is not found, with that failure and empty text.
        if (done) done(result, text);
        return result;
    }

    // The key goes to the browser when it is meant for the browser's windows.
    bool TranslateKey(::MSG* message) {
        // Keys go to the browser only once its window is known and only when they are aimed at
        // that window or one inside it; other keys are left to the dialog manager.
        if (browserWindow_ == nullptr || browser_ == nullptr) return false;
        if (message->hwnd != browserWindow_ && !::IsChild(browserWindow_, message->hwnd)) return false;
        ::IOleInPlaceActiveObject* active = nullptr;
        if (FAILED(browser_->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active)))) return false;
        // S_OK means the browser used the key, possibly through the dialog's TranslateAccelerator
        // via the site's handler; the modal loop then skips the message.
        const bool taken = active->TranslateAcceleratorW(message) == S_OK;
        active->Release();
        return taken;
    }

    // A url counts as the own page when ui_navigation's rule allows it against the page that
    // Navigate loaded.
    bool IsOwnPage(const std::wstring& url) const {
        return platform::win32::DecideNavigation(pageUrl_, url) == platform::win32::Navigation::Allow;
    }

    // Asks the browser for the address it shows now, so a page reached some other way does not get
    // the external object.
    bool ShowsOwnPage() const {
        if (browser_ == nullptr) return false;
        BSTR location = nullptr;
        if (FAILED(browser_->get_LocationURL(&location))) return false;
        const bool own = IsOwnPage(FromBstr(location));
        ::SysFreeString(location);
        return own;
    }

    // Called when the control asks for a new position; the rectangle serves as both position and
    // clip.
    void PlaceControl(LPCRECT position) {
        ::IOleInPlaceObject* inPlace = nullptr;
        if (control_ != nullptr &&
            SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->SetObjectRects(position, position);
            inPlace->Release();
        }
    }

    // DWebBrowserEvents2
    void OnBeforeNavigate(::IDispatch*, const std::wstring& url, VARIANT_BOOL* cancel) {
        // Every navigation the rule does not allow is cancelled, in any frame, since the frame
        // argument is not looked at.
        if (cancel != nullptr && !IsOwnPage(url)) *cancel = VARIANT_TRUE;
    }
    // The new window is always cancelled; only when the rule says OpenOutside is the address
    // handed to the shell to open.
    void OnNewWindow(DWORD flags, const std::wstring& url, VARIANT_BOOL* cancel) {
        if (cancel != nullptr) *cancel = VARIANT_TRUE;
        if (platform::win32::DecideNewWindow(flags, url) == platform::win32::Navigation::OpenOutside) {
            ::ShellExecuteW(window_, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
    }
    void OnDocumentComplete(::IDispatch* frame) {
        // Document complete fires for each frame; only the top frame, the browser itself, gets its
        // document's events hooked, and any earlier document is unhooked first so a reload does
        // not leave two connections.
        if (!IsSameObject(frame, browser_)) return;
        Disconnect(documentEventsPoint_, documentEventsCookie_);
        ::IDispatch* document = nullptr;
        if (FAILED(browser_->get_Document(&document)) || document == nullptr) return;
        documentEventsPoint_ = Connect(document, kHtmlDocumentEvents2, documentEvents_, documentEventsCookie_);
        document->Release();
    }

    // HTMLDocumentEvents2: the event object is the only argument. S_FALSE from the handler
    // cancels the event.
    void OnDocumentEvent(DISPID id, DISPPARAMS* parameters, VARIANT* result) {
        if (id != kSelectStart && id != kDragStart) return;
        // The event object must be the first argument and a non-null IDispatch; anything else is
        // ignored and the event goes on.
        if (parameters == nullptr || parameters->cArgs < 1 || parameters->rgvarg[0].vt != VT_DISPATCH ||
            parameters->rgvarg[0].pdispVal == nullptr) {
            return;
        }
        ::IHTMLEventObj* event = nullptr;
        if (FAILED(parameters->rgvarg[0].pdispVal->QueryInterface(IID_IHTMLEventObj, reinterpret_cast<void**>(&event)))) {
            return;
        }
        ::IHTMLElement* element = nullptr;
        BSTR tagName = nullptr;
        // Without a source element or its tag name the handler is not called.
        if (SUCCEEDED(event->get_srcElement(&element)) && element != nullptr && SUCCEEDED(element->get_tagName(&tagName))) {
            std::wstring tag = FromBstr(tagName);
            // Tag names are lowered so maps can match them in one case; for example DIV becomes
            // div.
            std::transform(tag.begin(), tag.end(), tag.begin(), [](wchar_t c) { return std::towlower(c); });
            PageElement page(element);
            // S_FALSE sets the event's returnValue to false, which cancels the select or drag, and
            // also returns false as the result of the call.
            if (dialog_.OnPageEvent(id, tag, &page) == S_FALSE) {
                VARIANT no;
                ::VariantInit(&no);
                no.vt = VT_BOOL;
                no.boolVal = VARIANT_FALSE;
                event->put_returnValue(no);
                if (result != nullptr) *result = no;
            }
        }
        ::SysFreeString(tagName);
        // element and tagName were both handed over with ownership, so both are freed whatever the
        // handler did.
        Release(element);
        event->Release();
    }

    platform::CDHtmlDialog& dialog() { return dialog_; }

private:
    ::HWND BrowserWindow() const {
        ::IOleInPlaceObject* inPlace = nullptr;
        ::HWND window = nullptr;
        // The control's own window, from its in-place object; null when it has none.
        if (SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->GetWindow(&window);
            inPlace->Release();
        }
        return window;
    }

    ::IDispatch* Script() const {
        if (browser_ == nullptr) return nullptr;
        ::IDispatch* document = nullptr;
        if (FAILED(browser_->get_Document(&document)) || document == nullptr) return nullptr;
        ::IHTMLDocument2* html = nullptr;
        ::IDispatch* script = nullptr;
        // The script object comes from IHTMLDocument2; a document without it gives null, which
        // CallFunction reports as E_PENDING.
        if (SUCCEEDED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&html)))) {
            if (FAILED(html->get_Script(&script))) script = nullptr;
            html->Release();
        }
        document->Release();
        return script;
    }

    platform::CDHtmlDialog& dialog_;
    ::HWND window_;
    ::HWND browserWindow_ = nullptr;
    // Set by Navigate and read by every navigation check.
    std::wstring pageUrl_;
    // Creating references made by Create and released in the destructor; the browser may hold more
    // of its own.
    ExternalObject* external_ = nullptr;
    BrowserSite* site_ = nullptr;
    EventSink* browserEvents_ = nullptr;
    EventSink* documentEvents_ = nullptr;
    ::IOleObject* control_ = nullptr;
    ::IWebBrowser2* browser_ = nullptr;
    ::IConnectionPoint* browserEventsPoint_ = nullptr;
    // Cookies from Connect, passed back to Disconnect with their connection points.
    DWORD browserEventsCookie_ = 0;
    ::IConnectionPoint* documentEventsPoint_ = nullptr;
    DWORD documentEventsCookie_ = 0;
};

HRESULT BrowserSite::OnPosRectChange(LPCRECT position) {
    // Ignored once the host is gone, since Detach cleared host_.
    if (host_ != nullptr && position != nullptr) host_->PlaceControl(position);
    return S_OK;
}

// Only the dialog's own page gets the external object, and only when the dialog allows it.
HRESULT BrowserSite::GetExternal(::IDispatch** dispatch) {
    if (dispatch == nullptr) return E_POINTER;
    *dispatch = nullptr;
    // The page gets window.external only while the site is still attached, the dialog offers an
    // external object, and the browser shows the dialog's own page right now.
    if (dialog_ == nullptr || host_ == nullptr || dialog_->GetExternalForPage() == nullptr || !host_->ShowsOwnPage()) {
        return E_NOTIMPL;
    }
    // The caller receives a reference of its own.
    external_->AddRef();
    *dispatch = external_;
    return S_OK;
}

// A reference argument of an event (VT_BYREF | VT_VARIANT), or the argument itself.
VARIANT* Dereferenced(VARIANT& argument) {
    // Browser events pass some arguments as references to a VARIANT; this follows one level of
    // that.
    return argument.vt == (VT_BYREF | VT_VARIANT) ? argument.pvarVal : &argument;
}

std::wstring TextArgument(VARIANT& argument) {
    VARIANT* value = Dereferenced(argument);
    if (value->vt == VT_BSTR) return FromBstr(value->bstrVal);
    // A reference to a BSTR is also accepted; any other type gives empty text.
    if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal != nullptr) return FromBstr(*value->pbstrVal);
    return {};
}

VARIANT_BOOL* CancelArgument(VARIANT& argument) {
    // Only a by-reference boolean can be written back; null makes the handlers skip the cancel.
    return argument.vt == (VT_BYREF | VT_BOOL) ? argument.pboolVal : nullptr;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result, EXCEPINFO*, UINT*) {
    if (host_ == nullptr || parameters == nullptr) return S_OK;
    // rgvarg holds the arguments last first, so the event's last parameter is index 0; of
    // BEFORENAVIGATE2's seven, the frame is 6, the url 5 and cancel 0.
    VARIANT* arguments = parameters->rgvarg;  // last argument first
    // The document sink passes every id to OnDocumentEvent, which does its own filtering.
    if (alias_ == kHtmlDocumentEvents2) {
        host_->OnDocumentEvent(id, parameters, result);
        return S_OK;
    }
    switch (id) {
        case DISPID_BEFORENAVIGATE2:  // (frame, url, flags, target, post data, headers, cancel)
            // An event with an unexpected count of arguments is ignored.
            if (parameters->cArgs == 7) {
                host_->OnBeforeNavigate(arguments[6].pdispVal, TextArgument(arguments[5]), CancelArgument(arguments[0]));
            }
            break;
        case DISPID_NEWWINDOW3:  // (new window, cancel, flags, context url, url)
            if (parameters->cArgs == 5) {
                // Of NEWWINDOW3's five arguments, cancel is 3, flags 2 and the url 0; flags of any
                // other type count as zero.
                const VARIANT* flags = Dereferenced(arguments[2]);
                host_->OnNewWindow(flags->vt == VT_I4 || flags->vt == VT_UI4 ? flags->ulVal : 0,
                                   TextArgument(arguments[0]), CancelArgument(arguments[3]));
            }
            break;
        case DISPID_DOCUMENTCOMPLETE:  // (frame, url)
            // Of the two, the frame is index 1 and must be a dispatch pointer.
            if (parameters->cArgs == 2 && arguments[1].vt == VT_DISPATCH) host_->OnDocumentComplete(arguments[1].pdispVal);
            break;
        default:
            break;
    }
    return S_OK;
}

}  // namespace

namespace platform::win32 {

bool TranslateBrowserKey(::HWND dialog, ::MSG* message) {
    // Called by the modal loop for keyboard messages; false when the dialog has no browser host,
    // so the loop goes on to IsDialogMessage.
    auto* host = static_cast<WebBrowserHost*>(::GetPropW(dialog, kBrowserProperty));
    return host != nullptr && host->TranslateKey(message);
}

}  // namespace platform::win32

namespace platform::backend {

std::unique_ptr<BrowserHost> CreateBrowserHost(CDHtmlDialog& dialog) {
    // The host is bound to the dialog's window, which must already exist; a failed Create destroys
    // the partly built host and null is returned.
    auto host = std::make_unique<WebBrowserHost>(dialog, static_cast<::HWND>(dialog.m_hWnd));
    if (!host->Create()) return nullptr;
    return host;
}

}  // namespace platform::backend
