// Lets go of objects where the release check's test asks: GTK objects on the main thread and on a
// worker, and a GObject of GLib's own (any thread may let it go) on the worker.
#include <gtk/gtk.h>

#include <thread>

int main() {
  GtkAdjustment* on_main = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
  GtkAdjustment* on_worker = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
  auto* plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_ref_sink(on_main);
  g_object_ref_sink(on_worker);
  std::thread worker([&] {
    g_object_unref(on_worker);
    g_object_unref(plain);
  });
  worker.join();
  g_object_unref(on_main);
  return 0;
}
