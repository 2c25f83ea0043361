// Driving the GTK host in tests: running its main loop until something happens, reading the
// page back through its script, real pointer and key input (XTest) and pictures of windows.
// Every wait is bounded: a page that does not answer has its web process stopped and fails
// the test, so a hung page cannot hang the run.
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

// Runs the main loop until `done` holds; false when it did not within the time.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
void PumpFor(std::chrono::milliseconds duration);

// Runs a function body in the page and gives what it returns (a promise is awaited); a body
// that throws gives null.
nlohmann::json RunInPage(WebKitWebView* view, const std::string& body);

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
// Presses the first button at `from`, moves to `to` in steps, and releases it.
void Drag(ScreenPoint from, ScreenPoint to);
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
