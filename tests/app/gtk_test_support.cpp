// GoogleTest before the X headers, whose macros (None, Bool) it cannot take.
#include <gtest/gtest.h>

#include "gtk_test_support.h"

#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace testsupport {
namespace {

// The X connection of GDK's default display, used by every XTest call below; it exists only once
// GTK has been initialised on a display.
Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Waits until the server has taken the input, then lets GTK handle every event it caused.
void Flush() {
    XSync(XDisplay(), False);
    // The cap of 1000 rounds keeps a source that is pending again after every dispatch from
    // holding the caller here forever; pending events beyond the cap wait for the next pump.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done) {
    // The deadline is fixed before the first check, so a `done` that is slow to evaluate still
    // counts against kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The iteration does not block; when it dispatched nothing, a 2 ms sleep keeps the loop
        // from spinning at full speed while `done` is still checked every round.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

nlohmann::json RunInPage(WebKitWebView* view, const std::string& body) {
    // Shared with the callback, which may come after a page that hung has been given up on.
    struct Outcome {
        bool finished = false;
        std::optional<std::string> json;
    };
    // The callback gets its own heap copy of the shared pointer and frees it, so the Outcome lives
    // until both this function and a late callback are done with it.
    auto outcome = std::make_shared<Outcome>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Taking the box into a unique_ptr frees it on every path out of the callback.
            std::unique_ptr<std::shared_ptr<Outcome>> outcome(static_cast<std::shared_ptr<Outcome>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                // A null conversion result is stored as the text null, so the caller parses it
                // into a JSON null.
                char* json = jsc_value_to_json(value, 0);
                (*outcome)->json = json ? json : "null";
                g_free(json);
                g_object_unref(value);
            }
            // On an error no json is stored, but finished is still set, so the caller returns null
            // instead of waiting for the deadline.
            if (error != nullptr) g_error_free(error);
            (*outcome)->finished = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    if (!PumpUntil([&] { return outcome->finished; })) {
        ADD_FAILURE() << "the page did not answer within the time; stopping its web process";
        // Stopping the web process keeps the hung script from running on into the next step; a
        // callback that comes later writes only into the shared Outcome.
        webkit_web_view_terminate_web_process(view);
        return nullptr;
    }
    if (!outcome->json) return nullptr;
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    return nlohmann::json::parse(*outcome->json, nullptr, false);
}

bool WaitInPage(WebKitWebView* view, const std::string& body) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Each try is a whole RunInPage, which may itself wait up to kPatience, and any answer other
    // than the boolean true, null included, means another try.
    while (RunInPage(view, body) != true) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

// Members are initialised in declaration order, so signal_ is looked up before hook_ is added with
// it; the hook keeps `this`, which is why copying is deleted.
SignalCount::SignalCount(GType type, const char* signal, Filter filter)
    : signal_(g_signal_lookup(signal, type)), filter_(std::move(filter)),
      hook_(g_signal_add_emission_hook(signal_, 0, &SignalCount::Count, this, nullptr)) {}

SignalCount::~SignalCount() { g_signal_remove_emission_hook(signal_, hook_); }

gboolean SignalCount::Count(GSignalInvocationHint*, guint, const GValue* values, gpointer self) {
    auto* counter = static_cast<SignalCount*>(self);
    // With no filter every emission counts.
    if (!counter->filter_ || counter->filter_(values)) ++counter->count_;
    return TRUE;  // stays for the next emission
}

bool WaitForPage(WebKitWebView* view) {
    // Two conditions in turn: loading must end in the main loop first, and only then is the page
    // asked for its frames and ready state.
    if (!PumpUntil([&] { return !webkit_web_view_is_loading(view); })) return false;
    // Two frames, so that what the page shows is on the screen.
    return RunInPage(view,
                     "return new Promise(function (done) { requestAnimationFrame(function () {"
                     " requestAnimationFrame(function () { done(document.readyState); }); }); });") == "complete";
}

ScreenPoint WindowOrigin(GtkWidget* widget) {
    int x = 0;
    int y = 0;
    // The origin is that of the widget's GdkWindow; a widget without its own window draws inside
    // its parent's, so its allocation is added to reach its own corner.
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    if (!gtk_widget_get_has_window(widget)) {
        x += allocation.x;
        y += allocation.y;
    }
    return {x, y};
}

ScreenPoint ElementCentre(WebKitWebView* view, const std::string& selector) {
    // The selector goes in as a JSON string literal, so quotes in it cannot end the script's
    // string.
    const nlohmann::json box = RunInPage(view, "const r = document.querySelector(" + nlohmann::json(selector).dump() +
                                                   ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    const ScreenPoint origin = WindowOrigin(GTK_WIDGET(view));
    // A selector that matches nothing makes the script throw, the answer is null, and the view's
    // own origin is returned.
    if (!box.is_array()) return origin;
    // The page gives viewport coordinates in CSS pixels; they are truncated and added to the
    // view's screen origin.
    return {origin.x + static_cast<int>(box[0].get<double>()), origin.y + static_cast<int>(box[1].get<double>())};
}

void MovePointer(ScreenPoint point) {
    // Screen -1 means the pointer's current screen, and CurrentTime sends the motion at once.
    XTestFakeMotionEvent(XDisplay(), -1, point.x, point.y, CurrentTime);
    Flush();
}

void PressButton(unsigned button) {
    XTestFakeButtonEvent(XDisplay(), button, True, CurrentTime);
    Flush();
}

void ReleaseButton(unsigned button) {
    XTestFakeButtonEvent(XDisplay(), button, False, CurrentTime);
    Flush();
}

void Drag(ScreenPoint from, ScreenPoint to, const std::function<bool()>& started) {
    MovePointer(from);
    PressButton(1);
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step) {
        // Integer interpolation ending exactly at `to`: from x 100 to 160, step 1 gives 105 and
        // step 12 gives 160.
        MovePointer({from.x + (to.x - from.x) * step / kSteps, from.y + (to.y - from.y) * step / kSteps});
        // After the second move the drag waits for `started`; a timeout is recorded as a failure
        // and the remaining moves still go on.
        if (step == 2 && started && !PumpUntil(started)) ADD_FAILURE() << "the drag did not start";
    }
    ReleaseButton(1);
}

void Click(ScreenPoint point, unsigned button) {
    MovePointer(point);
    PressButton(button);
    ReleaseButton(button);
}

void PressKey(unsigned keysym) {
    // The keysym is mapped to the keycode of the current keyboard map, since XTest sends keycodes.
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keysym), True, CurrentTime);
    Flush();
}

void ReleaseKey(unsigned keysym) {
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keysym), False, CurrentTime);
    Flush();
}

int VisibleMenuCount() {
    int count = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        // Only a visible toplevel holding a GtkMenu counts; the list is freed but its windows are
        // not, as the list does not own them.
        if (gtk_widget_get_visible(window) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(window)))) ++count;
    }
    g_list_free(windows);
    return count;
}

std::string ArtifactPath(const std::string& name) {
    // The folder is made on first use and left as it is afterwards, so saving into it can succeed.
    std::filesystem::create_directories(OCULON_TEST_ARTIFACT_DIR);
    return (std::filesystem::path(OCULON_TEST_ARTIFACT_DIR) / name).string();
}

bool SaveWindowPicture(GtkWidget* window, const std::string& path) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow == nullptr) return false;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdkWindow, &x, &y);
    // The pixels are read from the root window at the window's screen position, so the picture is
    // what the X server shows there, anything covering the window included.
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y,
                                                    gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
    if (picture == nullptr) return false;
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

}  // namespace testsupport
