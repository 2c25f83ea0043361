/*
 * Loads each icon resource once into a GdkPixbuf held for the life of the process, and makes
 * scaled copies of those icons that the caller owns.
 */
#include "icons.h"

#include <map>

#include "platform/resources.h"

namespace platform::gtk {

GdkPixbuf* LoadIconPixbuf(UINT id) {
    // Shared icons live as long as the process, as on Windows.
    static std::map<UINT, GdkPixbuf*> loaded;
    if (auto found = loaded.find(id); found != loaded.end()) return found->second;

    GdkPixbuf* icon = nullptr;
    const auto data = LoadResourceData(L"ICON", static_cast<int>(id));
    if (!data.empty()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            icon = gdk_pixbuf_loader_get_pixbuf(loader);
            // The pixbuf belongs to the loader; the extra reference keeps it alive after the
            // loader is released.
            if (icon) g_object_ref(icon);
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }
    // A failure is cached as null too, so a missing id is not loaded again.
    loaded.emplace(id, icon);
    return icon;
}

GdkPixbuf* IconPixbuf(GdkPixbuf* icon, int size) {
    if (icon == nullptr) return nullptr;
    // The scaled copy is a new reference the caller must release.
    return gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR);
}

}  // namespace platform::gtk
