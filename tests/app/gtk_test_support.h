// Driving the GTK host in tests: running its main loop until something happens, reading the
// page back through its script, real pointer and key input (XTest) and pictures of windows.
// Tests wait for what they look for, never for a time; every wait gives up after kPatience (a
// page that does not answer has its web process stopped), so a hang fails the test instead of
// the run.
#pragma once

#include "platform/ui_types.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace testsupport {

using namespace std::chrono_literals;

// Far longer than anything takes on a loaded machine under the sanitizers.
inline constexpr std::chrono::milliseconds kPatience = 30s;

// Runs the main loop until `done` holds; false when it did not within kPatience.
bool PumpUntil(const std::function<bool()>& done);

// Runs a function body in the page and gives what it returns (a promise is awaited); a body
// that throws gives null.
nlohmann::json RunInPage(WebKitWebView* view, const std::string& body);
// Runs the body until it returns true; false when it did not within kPatience.
bool WaitInPage(WebKitWebView* view, const std::string& body);

// Counts the emissions of a signal on every object of the type while it lives. The filter
// sees the emission's values (the object first, then the arguments) and says which count.
class SignalCount {
public:
    using Filter = std::function<bool(const GValue* values)>;
    SignalCount(GType type, const char* signal, Filter filter = {});
    ~SignalCount();
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;

    int count() const { return count_; }

private:
    static gboolean Count(GSignalInvocationHint*, guint, const GValue* values, gpointer self);

    guint signal_;
    Filter filter_;
    int count_ = 0;
    gulong hook_;
};

// Waits until the page's document is complete and drawn.
bool WaitForPage(WebKitWebView* view);

// The centre of the first element matching the selector, in screen coordinates.
struct ScreenPoint {
    int x;
    int y;
};
ScreenPoint ElementCentre(WebKitWebView* view, const std::string& selector);
ScreenPoint WindowOrigin(GtkWidget* widget);

// Real input through the X server, as a user gives it.
void MovePointer(ScreenPoint point);
void PressButton(unsigned button);
void ReleaseButton(unsigned button);
// Presses the first button at `from`, moves to `to` in steps, and releases it. A page starts
// its selection or drag on the first moves; when `started` is given, the rest of the moves
// wait until it holds.
void Drag(ScreenPoint from, ScreenPoint to, const std::function<bool()>& started = {});
void Click(ScreenPoint point, unsigned button = 1);
void PressKey(unsigned keysym);
void ReleaseKey(unsigned keysym);

// Visible toplevel menus (a context menu, a popped-up menu).
int VisibleMenuCount();

// A file in the test's artifact folder of the build tree.
std::string ArtifactPath(const std::string& name);
// Saves a picture of the window as it is on the screen, its native controls included.
bool SaveWindowPicture(GtkWidget* window, const std::string& path);

}  // namespace testsupport
