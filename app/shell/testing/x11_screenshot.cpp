// Saves the whole X display as a PNG: x11_screenshot OUT.png (DISPLAY from the environment).
#include <gtk/gtk.h>

#include <cstdio>

// Exits with 2 on wrong usage, 1 when the display can't be opened or the picture can't be taken or
// saved, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: x11_screenshot OUT.png\n", stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("x11_screenshot: cannot open the display\n", stderr);
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  // Reads the root window from its origin at its full width and height.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  GError* error = nullptr;
  if (!shot || !gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    // When no pixbuf was read, `error` is still null, so the fixed text is printed instead.
    std::fprintf(stderr, "x11_screenshot: %s\n", error ? error->message : "no picture");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}
