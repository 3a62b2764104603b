// The window's own drawing of the application icon is the installed icon.
#if __has_include(<gtk/gtk.h>)
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell_gtk.h"
#include "tests/support/support.h"

TEST(WindowIcon, TheDrawnIconIsTheInstalledOne) {
    const int size = 128;
    auto png = quietfile::testing::source_dir() / "app" / "data" / "icons" / "quietfile-128.png";
    GError* error = nullptr;
    GdkPixbuf* installed = gdk_pixbuf_new_from_file(png.c_str(), &error);
    ASSERT_NE(installed, nullptr) << (error ? error->message : "");
    GdkPixbuf* drawn = quietfile::app::draw_window_icon(size);
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(installed), size);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(installed), 4);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(drawn), 4);
    // Antialiasing differs between the SVG renderer and cairo at the edges only: the colours agree
    // on average to a few levels, and no pixel is far off.
    long total = 0;
    int worst = 0;
    for (int y = 0; y < size; ++y) {
        const guchar* a = gdk_pixbuf_get_pixels(installed) + y * gdk_pixbuf_get_rowstride(installed);
        const guchar* b = gdk_pixbuf_get_pixels(drawn) + y * gdk_pixbuf_get_rowstride(drawn);
        for (int i = 0; i < size * 4; ++i) {
            int d = std::abs(int(a[i]) - int(b[i]));
            total += d;
            worst = std::max(worst, d);
        }
    }
    double mean = double(total) / (size * size * 4);
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(worst, 160);
    g_object_unref(installed);
    g_object_unref(drawn);
}
#endif
