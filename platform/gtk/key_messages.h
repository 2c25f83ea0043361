// Keys of GTK events as the window messages Windows would send for them.
#pragma once

#include "platform/ui_types.h"

#include <gdk/gdk.h>

namespace platform::gtk {

// The virtual key of a key symbol, 0 for keys without one here.
WPARAM VirtualKeyFromKeyval(guint keyval);

// WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP with Alt) for the key event.
MSG KeyMessage(HWND window, const GdkEventKey& event);

}  // namespace platform::gtk
