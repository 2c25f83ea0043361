// Saves a picture of a window of the X display, found by its title, once it has been on the
// screen for a while, and with --close then closes it as its close button does: tools/run-monitor
// uses it where there is no display to look at.
//
// usage: oculon_window_picture TITLE FILE.png [SECONDS] [--close]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "x_windows.h"

int main(int argc, char** argv) {
    const bool close = argc > 3 && std::strcmp(argv[argc - 1], "--close") == 0;
    if (close) --argc;
    if (argc < 3 || !gtk_init_check(nullptr, nullptr)) {
        std::fputs("usage: oculon_window_picture TITLE FILE.png [SECONDS] [--close] (on an X display)\n", stderr);
        return 2;
    }
    const double settle = argc > 3 ? std::atof(argv[3]) : 3.0;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window window = 0;
    for (int tries = 0; tries < 300 && window == 0; ++tries) {
        window = testsupport::FindTopLevelWindow(display, argv[1]);
        if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window == 0) {
        std::fprintf(stderr, "no window titled \"%s\" appeared\n", argv[1]);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0;
    int y = 0;
    XGetWindowAttributes(display, window, &attributes);
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, attributes.width, attributes.height);
    if (picture == nullptr || !gdk_pixbuf_save(picture, argv[2], "png", nullptr, nullptr)) {
        std::fprintf(stderr, "could not save %s\n", argv[2]);
        return 1;
    }
    g_object_unref(picture);
    if (close) testsupport::AskToClose(display, window);
    return 0;
}
