// Top-level windows of the X display, found by their titles and asked to close (for the tests
// and tools that look at another process's window).
#pragma once

#include <gdk/gdkx.h>

#include <cstring>

namespace testsupport {

// The first top-level window with this title, or 0.
inline Window FindTopLevelWindow(Display* display, const char* title) {
    // Windows may go away while they are looked at.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, title) == 0) found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return found;
}

// What a window manager sends when the user presses a window's close button.
inline void AskToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace testsupport
