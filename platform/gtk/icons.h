// Icons of the program's resources (the .ico file of an icon group), as GTK images.
#pragma once

#include "platform/ui_types.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::gtk {

inline constexpr int kIconSize = 32;
inline constexpr int kSmallIconSize = 16;

// The icon of this id, shared for the life of the process (HICON); null when there is none.
GdkPixbuf* LoadIconPixbuf(UINT id);

// A new reference to the icon drawn at size x size pixels; null for a null icon.
GdkPixbuf* IconPixbuf(GdkPixbuf* icon, int size);

}  // namespace platform::gtk
