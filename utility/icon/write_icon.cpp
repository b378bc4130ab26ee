// Writes the built-in window icon as a PNG file for desktop menus.
#include "pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

int main(int argc, char** argv)
{
    // Exit 2 for a wrong argument count and 1 for any failure to load or save.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const char* const* lines = nullptr;
    // A count of zero or less means no image was loaded.
    if (LoadImage(ICON_PICTURE_ID, &lines) <= 0)
        return 1;
    GdkPixbuf* icon = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(lines));
    if (icon == nullptr)
        return 1;
    GError* error = nullptr;
    // The pixbuf is released whether or not the save worked. The error text is printed when one is
    // set.
    const gboolean saved = gdk_pixbuf_save(icon, argv[1], "png", &error, nullptr);
    g_object_unref(icon);
    if (!saved) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error != nullptr ? error->message : "not saved");
        g_clear_error(&error);
        return 1;
    }
    return 0;
}
