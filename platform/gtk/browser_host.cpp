// The browser of an HTML dialog: a WebKitGTK view filling the client area below the controls.
//
// - The page comes from the program's resources through the "res:" scheme: "res:/HTML/#104"
//   is HTML resource 104 and "res:/PNG/#153" PNG resource 153. Only those two types are served.
// - Only that page is ever shown: every other navigation is refused, and a new window that the
//   user asks for with a web address (the Help link) opens in the system's browser instead.
// - window.external is defined at document start of that page only. Its methods post the call
//   to the program, which resolves the name against the external object's dispatch map, as
//   automation does; a name the map lacks does nothing.
// - Page events of the dialog's HTML event map are reported with the element's tag and whether
//   it is a text-edit element. The page cannot wait for the program's answer, so it cancels
//   the event itself unless the element is edited, which is the answer the handlers give.
// - Page functions are called with their arguments passed as data, never as script text.
#include "../ui/backend.h"
#include "dialog_window.h"
#include "key_messages.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::gtk {
namespace {

// The page script posts to window.webkit.messageHandlers under this name, and the constructor
// connects the matching "script-message-received::" signal, so both must use the same name.
constexpr char kMessageHandler[] = "oculonHost";

// IE's context menu kinds (CONTEXT_MENU_*), which ShowContextMenu receives.
constexpr DWORD kContextMenuDefault = 0;
constexpr DWORD kContextMenuImage = 1;
constexpr DWORD kContextMenuControl = 2;
constexpr DWORD kContextMenuTextSelect = 4;
constexpr DWORD kContextMenuAnchor = 5;

// Maps a type name in a res: address to the resource type it is loaded from and the MIME type it
// is served with. A type missing here is answered as not found.
struct ServedType {
    const char* name;
    const wchar_t* resourceType;
    const char* contentType;
};

constexpr ServedType kServedTypes[] = {
    {"HTML", L"HTML", "text/html"},
    {"PNG", L"PNG", "image/png"},
};

// Pairs the dispatch id used in the dialog's HTML event map with the DOM event the page script
// listens for.
struct PageEvent {
    DISPID id;
    const char* domEvent;
};

constexpr PageEvent kPageEvents[] = {
    {DISPID_HTMLELEMENTEVENTS_ONSELECTSTART, "selectstart"},
    {DISPID_HTMLELEMENTEVENTS_ONDRAGSTART, "dragstart"},
};

// For example, 104 gives "res:/HTML/#104". This exact string is later compared with the view's
// address to tell the dialog's own page from any other.
std::string PageUri(UINT htmlResourceId) { return "res:/HTML/#" + std::to_string(htmlResourceId); }

struct ResourceAddress {
    const ServedType* type;
    int id;
};

// "res:/TYPE/#ID" with a served type and a decimal id.
std::optional<ResourceAddress> ParseResourceUri(std::string_view uri) {
    constexpr std::string_view kPrefix = "res:/";
    if (!uri.starts_with(kPrefix)) return std::nullopt;
    uri.remove_prefix(kPrefix.size());
    const std::size_t separator = uri.find("/#");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view typeName = uri.substr(0, separator);
    const std::string_view digits = uri.substr(separator + 2);
    // Allowing at most five digits keeps the id within int range (99999 at most); an empty or
    // non-decimal id is refused.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int id = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        id = id * 10 + (digit - '0');
    }
    // The type name is matched without regard to ASCII case, so "res:/png/#153" also finds PNG
    // resource 153.
    for (const ServedType& type : kServedTypes) {
        if (EqualsIgnoreAsciiCase(typeName, type.name)) return ResourceAddress{&type, id};
    }
    return std::nullopt;
}

// Answers a res: request from WebKit. An unparsable address and an empty or missing resource both
// end in a not-found error. address is dereferenced below only when data is non-empty, which needs
// it to be set.
void ServeResource(WebKitURISchemeRequest* request, gpointer) {
    const auto address = ParseResourceUri(webkit_uri_scheme_request_get_uri(request));
    const auto data = address ? LoadResourceData(address->type->resourceType, address->id)
                              : std::span<const unsigned char>{};
    if (data.empty()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Resources live as long as the program.
    GInputStream* stream = g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(data.size()), address->type->contentType);
    g_object_unref(stream);
}

// The scheme is registered on the default web context that every view here uses. call_once keeps a
// second host from registering it again.
void RegisterResourceScheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "res", &ServeResource, nullptr, nullptr);
    });
}

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    g_snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

// The script added at document start of the dialog's page.
std::string HostScript(const std::string& pageUri, std::span<const DHtmlEventMapEntry> eventMap) {
    // Builds an object literal from each page event and the tags its map entries name, upper-cased
    // to match element.tagName. For example, selectstart entries for "body" and "div" give
    // {"selectstart":["BODY","DIV"]}. An event with no entries is left out, so the page adds no
    // listener for it.
    std::string events = "{";
    for (const PageEvent& event : kPageEvents) {
        std::string tags;
        for (const DHtmlEventMapEntry& entry : eventMap) {
            if (entry.event != event.id) continue;
            if (!tags.empty()) tags += ",";
            tags += JsonString(AsciiUpper(WideToUtf8(entry.tag)));
        }
        if (tags.empty()) continue;
        // A comma goes before every pair after the first; the object starts as the single "{".
        if (events.size() > 1) events += ",";
        events += JsonString(event.domEvent) + ":[" + tags + "]";
    }
    events += "}";

    // The Proxy answers any string property with a function, so the page can call any name and the
    // program decides what happens. A call with other than one argument throws, and the argument
    // is sent through String(). Listeners run in the capture phase, and a text-node target is
    // replaced by its parent element before the tag test.
    return R"JS((function () {
  "use strict";
  if (window.location.href !== )JS" + JsonString(pageUri) + R"JS() return;
  const handler = window.webkit.messageHandlers.)JS" + kMessageHandler + R"JS(;
  const post = function (message) { handler.postMessage(message); };

  const external = new Proxy(Object.create(null), {
    get: function (target, name) {
      if (typeof name !== "string") return undefined;
      return function (argument) {
        if (arguments.length !== 1) throw new TypeError("window.external." + name + " takes one argument");
        post({ kind: "call", method: name, argument: String(argument) });
      };
    }
  });
  Object.defineProperty(window, "external", { value: external, writable: false, configurable: false });

  const TEXT_INPUTS = ["text", "search", "url", "tel", "email", "password", "number"];
  // As the WebBrowser control answers it: the elements a text range can be made of, the
  // page's body and buttons among them.
  const TEXT_RANGE_TAGS = ["BODY", "BUTTON", "TEXTAREA"];
  const isTextEdit = function (element) {
    if (element.isContentEditable || TEXT_RANGE_TAGS.indexOf(element.tagName) >= 0) return true;
    if (element.tagName !== "INPUT") return false;
    return TEXT_INPUTS.indexOf((element.getAttribute("type") || "text").toLowerCase()) >= 0;
  };

  const EVENTS = )JS" + events + R"JS(;
  Object.keys(EVENTS).forEach(function (type) {
    const tags = new Set(EVENTS[type]);
    document.addEventListener(type, function (event) {
      let element = event.target;
      if (element && element.nodeType !== Node.ELEMENT_NODE) element = element.parentElement;
      if (!element || !tags.has(element.tagName.toUpperCase())) return;
      const textEdit = isTextEdit(element);
      if (!textEdit) event.preventDefault();
      post({ kind: "event", type: type, tag: element.tagName.toLowerCase(), textEdit: textEdit });
    }, true);
  });
})();)JS";
}

// A view of its own (a reference the caller owns) over the shared web context. The sanitizer
// runs of the tests name this function: WebKit keeps a few small objects of every view it makes.
WebKitWebView* NewWebView(WebKitUserContentManager* manager) {
    // Developer tools are off and the page cannot open windows on its own. The settings object is
    // released here once it has been given to the view.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                              "user-content-manager", manager, "settings", settings, nullptr));
    g_object_unref(settings);
    // The new view is a floating GTK widget; sinking it makes this the caller's own reference,
    // which stays valid while the widget is put into or taken out of a container.
    g_object_ref_sink(view);
    return view;
}

// Accepts ASCII letters, '_' and '$' anywhere, and digits after the first character: "init2"
// passes, while "2init" and "a.b" do not. A name that fails never reaches the page.
bool IsScriptIdentifier(std::wstring_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L'$';
        if (!letter && !(i > 0 && c >= L'0' && c <= L'9')) return false;
    }
    return true;
}

// Reads a property as UTF-8 text. A missing or non-string property gives an empty string, so an
// unexpected message falls through the kind tests.
std::string StringProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (jsc_value_is_string(value)) {
        char* utf8 = jsc_value_to_string(value);
        text = utf8;
        g_free(utf8);
    }
    g_object_unref(value);
    return text;
}

// True only for a property that is the boolean true; a missing property, or a truthy non-boolean
// such as 1, reads as false.
bool BoolProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const bool result = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    return result;
}

// The element of a page event, as the page described it.
class ReportedElement final : public IHTMLElement {
public:
    // Holds only the textEdit flag the page reported, which get_isTextEdit answers from.
    explicit ReportedElement(bool textEdit) : textEdit_(textEdit) {}
    HRESULT get_isTextEdit(VARIANT_BOOL* result) override {
        if (result == nullptr) return E_POINTER;
        *result = textEdit_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    bool textEdit_;
};

// Hosts one dialog's page in a WebKit view set as the dialog window's client content. Messages the
// page posts arrive in OnScriptMessage and go to the dialog's external object or its page event
// handler. Calls from the program into the page leave through CallFunction and come back in
// OnCallDone. Navigate must run first: CallFunction succeeds only once a load of the dialog's own
// page has committed.
class WebBrowserHost final : public backend::BrowserHost {
public:
    WebBrowserHost(CDHtmlDialog& dialog, DialogWindow& window)
        : dialog_(dialog), dialogHandle_(window.handle()), alive_(std::make_shared<int>(0)) {
        RegisterResourceScheme();
        manager_ = webkit_user_content_manager_new();
        // Every handler gets this as its user data; the destructor disconnects them by that same
        // pointer.
        g_signal_connect(manager_, (std::string("script-message-received::") + kMessageHandler).c_str(),
                         G_CALLBACK(&WebBrowserHost::OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(manager_, kMessageHandler);

        view_ = NewWebView(manager_);
        cancellable_ = g_cancellable_new();

        g_signal_connect(view_, "context-menu", G_CALLBACK(&WebBrowserHost::OnContextMenu), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebBrowserHost::OnDecidePolicy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&WebBrowserHost::OnLoadChanged), this);

        // The window's key filter is set to FilterKey so that dialog accelerators still work while
        // the page has focus.
        window.SetClientContent(GTK_WIDGET(view_));
        window.SetKeyFilter([this](GdkEventKey* event) { return FilterKey(event); });
    }

    // Order matters here. alive_ is dropped first so that completions of calls still in flight see
    // an expired host and do not call back, and then the cancellable stops those calls. Handlers
    // are disconnected before the view and manager are released, so no signal reaches this object
    // once it is gone. The window is looked up by handle because it may already be destroyed.
    ~WebBrowserHost() override {
        alive_.reset();
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
        if (DialogWindow* window = DialogWindow::FromHandle(dialogHandle_)) window->SetKeyFilter({});
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(manager_, this);
        webkit_user_content_manager_unregister_script_message_handler(manager_, kMessageHandler);
        webkit_user_content_manager_remove_all_scripts(manager_);
        g_object_unref(view_);
        g_object_unref(manager_);
    }

    // Each call replaces the injected script with one bound to the new page address, so the script
    // never runs on an earlier page. documentReady_ stays false until OnLoadChanged sees this page
    // commit. The result is TRUE whatever happens to the load.
    BOOL Navigate(UINT htmlResourceId) override {
        pageUri_ = PageUri(htmlResourceId);
        documentReady_ = false;
        webkit_user_content_manager_remove_all_scripts(manager_);
        WebKitUserScript* script = webkit_user_script_new(
            HostScript(pageUri_, dialog_.GetPageEventMap()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager_, script);
        webkit_user_script_unref(script);
        webkit_web_view_load_uri(view_, pageUri_.c_str());
        return TRUE;
    }

    HRESULT CallFunction(std::wstring_view name, std::span<const std::wstring> arguments,
                         CDHtmlDialog::PageCallDone done) override {
        // Answers E_PENDING until the dialog's page has committed, and DISP_E_UNKNOWNNAME for a
        // name that is not a plain identifier.
        if (!documentReady_) return E_PENDING;
        if (!IsScriptIdentifier(name)) return DISP_E_UNKNOWNNAME;
        GVariantBuilder builder;
        // The name and arguments travel as a dictionary of strings that become the function's
        // named parameters, so their text is never spliced into script. For name "show" with
        // arguments "x" and "y", the parameters are name, a0 and a1, and the body ends in "return
        // f.call(window, a0, a1);".
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(WideToUtf8(name).c_str()));
        std::string body =
            "const f = window[name];\n"
            "if (typeof f !== \"function\") throw new TypeError(\"the page has no such function\");\n"
            "return f.call(window";
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // Appended, not "a" + ...: GCC 12 at -O3 warns falsely on that operator (-Wrestrict).
            std::string key(1, 'a');
            key += std::to_string(i);
            g_variant_builder_add(&builder, "{sv}", key.c_str(), g_variant_new_string(WideToUtf8(arguments[i]).c_str()));
            body += ", " + key;
        }
        body += ");";
        // The async call owns the PendingCall until OnCallDone takes it back. GIO runs the
        // callback even for a cancelled call, so the PendingCall is freed either way.
        auto* pending = new PendingCall{std::move(done), alive_};
        webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_builder_end(&builder), nullptr,
                                                       nullptr, cancellable_, &WebBrowserHost::OnCallDone, pending);
        return S_OK;
    }

private:
    // The completion callback, and a weak reference to the host's alive_ token.
    struct PendingCall {
        CDHtmlDialog::PageCallDone done;
        std::weak_ptr<int> host;  // expired once the host is gone
    };

    // Compares the view's current address exactly with pageUri_, so a message or event from any
    // other document is dropped.
    bool ShowsOwnPage() const {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri != nullptr && pageUri_ == uri;
    }

    // Acts only while the view has focus. The key is turned into a window message for the dialog
    // handle, and it counts as handled when the dialog's TranslateAccelerator returns S_OK.
    bool FilterKey(GdkEventKey* event) {
        if (!gtk_widget_has_focus(GTK_WIDGET(view_))) return false;
        MSG message = KeyMessage(dialogHandle_, *event);
        return dialog_.TranslateAccelerator(&message, nullptr, 0) == S_OK;
    }

    // The call may end the dialog and this host with it: nothing is touched afterwards.
    void CallExternal(const std::string& method, const std::string& argument) {
        // Only the dialog's own page may call out. The wide argument text is held in a local so
        // that it outlives InvokeDispatch.
        if (!ShowsOwnPage()) return;
        CCmdTarget* external = dialog_.GetExternalForPage();
        if (external == nullptr) return;
        const DISPID id = external->GetDispatchId(Utf8ToWide(method));
        if (id == DISPID_UNKNOWN) return;
        const std::wstring text = Utf8ToWide(argument);
        external->InvokeDispatch(id, text.c_str());
    }

    // Maps the DOM event name back to its dispatch id; a type not in kPageEvents is ignored.
    void ReportPageEvent(const std::string& type, const std::string& tag, bool textEdit) {
        if (!ShowsOwnPage()) return;
        for (const PageEvent& event : kPageEvents) {
            if (type != event.domEvent) continue;
            ReportedElement element(textEdit);
            dialog_.OnPageEvent(event.id, Utf8ToWide(tag), &element);  // the page has decided already
            return;
        }
    }

    // A message that is not an object, or whose kind is neither "call" nor "event", is ignored.
    // Missing fields read as empty strings or false.
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, WebBrowserHost* self) {
        JSCValue* message = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_object(message)) return;
        const std::string kind = StringProperty(message, "kind");
        if (kind == "call") {
            self->CallExternal(StringProperty(message, "method"), StringProperty(message, "argument"));
        } else if (kind == "event") {
            self->ReportPageEvent(StringProperty(message, "type"), StringProperty(message, "tag"),
                                  BoolProperty(message, "textEdit"));
        }
    }

    // Takes back ownership of the PendingCall first, so it is freed on every path. Any returned
    // value gives S_OK, with empty text for undefined and null and the string form otherwise. A
    // thrown error or a cancelled call gives E_FAIL with empty text. The callback runs only if the
    // host still exists and a callback was supplied.
    static void OnCallDone(GObject* source, GAsyncResult* asyncResult, gpointer data) {
        std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), asyncResult, &error);
        HRESULT outcome = E_FAIL;
        std::wstring text;
        if (value != nullptr) {
            outcome = S_OK;
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                char* utf8 = jsc_value_to_string(value);
                text = Utf8ToWide(utf8);
                g_free(utf8);
            }
            g_object_unref(value);
        }
        if (error != nullptr) g_error_free(error);
        if (pending->host.expired() || !pending->done) return;
        pending->done(outcome, text);
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit,
                                  WebBrowserHost* self) {
        // Without an event or its root coordinates, the point stays at 0,0.
        POINT point{};
        gdouble x = 0;
        gdouble y = 0;
        if (event != nullptr && gdk_event_get_root_coords(event, &x, &y)) {
            point = {static_cast<LONG>(x), static_cast<LONG>(y)};
        }
        // The first test that matches wins, so a linked image counts as an anchor and selected
        // text inside an editable field counts as a control.
        DWORD kind = kContextMenuDefault;
        if (webkit_hit_test_result_context_is_link(hit)) {
            kind = kContextMenuAnchor;
        } else if (webkit_hit_test_result_context_is_image(hit)) {
            kind = kContextMenuImage;
        } else if (webkit_hit_test_result_context_is_editable(hit)) {
            kind = kContextMenuControl;
        } else if (webkit_hit_test_result_context_is_selection(hit)) {
            kind = kContextMenuTextSelect;
        }
        // When the dialog's ShowContextMenu answers S_OK, TRUE is returned and WebKit's own menu
        // is not shown.
        return self->dialog_.ShowContextMenu(kind, &point, nullptr, nullptr) == S_OK;
    }

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   WebBrowserHost* self) {
        // Response decisions keep WebKit's default handling; only navigations and new-window
        // requests are decided here.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only a navigation to exactly pageUri_ is allowed; any other address, and any new window,
        // is ignored.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri == self->pageUri_) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // The new-window request itself stays ignored. Only an http or https address the user
        // asked for is handed to the window, to open outside the dialog.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && webkit_navigation_action_is_user_gesture(action) &&
            (uri.starts_with("https://") || uri.starts_with("http://"))) {
            if (DialogWindow* window = DialogWindow::FromHandle(self->dialogHandle_)) window->OpenUriOutside(uri);
        }
        return TRUE;
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebBrowserHost* self) {
        // Evaluated again at each commit, so it is true only while the committed document is the
        // dialog's own page.
        if (event == WEBKIT_LOAD_COMMITTED) self->documentReady_ = self->ShowsOwnPage();
    }

    CDHtmlDialog& dialog_;
    // Kept as a handle and looked up on each use, because the dialog window can be destroyed while
    // the host still exists.
    HWND dialogHandle_;
    std::shared_ptr<int> alive_;
    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::string pageUri_;
    bool documentReady_ = false;
};

}  // namespace

}  // namespace platform::gtk

namespace platform::backend {

// Null when the dialog's handle does not belong to a GTK dialog window, for example before the
// dialog is created.
std::unique_ptr<BrowserHost> CreateBrowserHost(CDHtmlDialog& dialog) {
    gtk::DialogWindow* window = gtk::DialogWindow::FromHandle(dialog.m_hWnd);
    if (window == nullptr) return nullptr;
    return std::make_unique<gtk::WebBrowserHost>(dialog, *window);
}

}  // namespace platform::backend
