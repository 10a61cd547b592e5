// GTK emits drag-leave just before drag-drop, so a leave is sent from an idle callback and only
// when no drop followed it.
#include "app/shell/internal/drop_target.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "engine/platform/json_text.h"

namespace quendry::shell {

// GLib turns each URI into a local filename. URIs it cannot convert yield null and are left out,
// so the result can be shorter than the list or empty. A null list skips the loop.
std::vector<std::string> paths_of_uri_list(const std::string& uri_list) {
  std::vector<std::string> paths;
  gchar** uris = g_uri_list_extract_uris(uri_list.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// OrderedJson keeps "type" ahead of "paths" in the text.
std::string drag_drop_payload(const char* type, const std::vector<std::string>& paths) {
  OrderedJson payload;
  payload["type"] = type;
  payload["paths"] = paths;
  return json_dump(payload);
}

void DropTarget::attach(WebKitWebView* view) {
  // Connected before the view's own class handlers run; each stops the emission.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

void DropTarget::send(const char* type, const std::vector<std::string>& paths) {
  events_.emit("shell:drag-drop", drag_drop_payload(type, paths));
}

// Every motion is accepted as a copy. The first motion of a drag (inside_ false) clears any
// earlier drop flag and requests the uri-list; on_data sends "enter" once the paths arrive. Each
// later motion sends "over" with no paths.
int DropTarget::on_motion(void* widget, void* context, int, int, unsigned time, void* self_ptr) {
  auto& self = *static_cast<DropTarget*>(self_ptr);
  auto* drag = static_cast<GdkDragContext*>(context);
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  if (!self.inside_) {
    self.inside_ = true;
    self.dropping_ = false;
    self.want_ = Want::Enter;
    gtk_drag_get_data(GTK_WIDGET(widget), drag, gdk_atom_intern_static_string("text/uri-list"),
                      time);
  } else {
    self.send("over", {});
  }
  return TRUE;
}

// The leave is not acted on here. It is deferred to an idle callback, so a drag-drop arriving
// right behind it can set dropping_ first.
void DropTarget::on_leave(void* widget, void*, unsigned, void* self_ptr) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
  g_idle_add(on_idle_leave, self_ptr);
}

// If a leave is followed by a drop, on_drop has set dropping_ by now, and nothing is sent. A real
// leave sends "leave" once and clears inside_, so the next motion starts a fresh "enter".
// G_SOURCE_REMOVE makes the callback run once.
int DropTarget::on_idle_leave(void* self_ptr) {
  auto& self = *static_cast<DropTarget*>(self_ptr);
  if (self.inside_ && !self.dropping_) {
    self.inside_ = false;
    self.send("leave", {});
  }
  return G_SOURCE_REMOVE;
}

// The drop is marked before the data is requested, so any pending idle leave stays silent. The
// "drop" event itself goes out from on_data.
int DropTarget::on_drop(void* widget, void* context, int, int, unsigned time, void* self_ptr) {
  auto& self = *static_cast<DropTarget*>(self_ptr);
  self.dropping_ = true;
  self.want_ = Want::Drop;
  gtk_drag_get_data(GTK_WIDGET(widget), static_cast<GdkDragContext*>(context),
                    gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void DropTarget::on_data(void* widget, void* context, int, int, void* data, unsigned, unsigned time,
                         void* self_ptr) {
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto& self = *static_cast<DropTarget*>(self_ptr);
  auto* selection = static_cast<GtkSelectionData*>(data);
  std::vector<std::string> paths;
  // If there is no data, or GTK reports a length that is not positive, paths stays empty. The
  // event is still sent, with an empty paths list.
  if (const guchar* text = gtk_selection_data_get_data(selection)) {
    const gint length = gtk_selection_data_get_length(selection);
    if (length > 0) {
      paths = paths_of_uri_list(
          std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    }
  }
  // want_ is read and reset before sending, so a data reply with no request pending sends nothing.
  // Only the drop branch finishes the drag (success, no delete) and resets the state for the next
  // drag.
  const Want want = self.want_;
  self.want_ = Want::Nothing;
  if (want == Want::Enter) {
    self.send("enter", paths);
  } else if (want == Want::Drop) {
    self.send("drop", paths);
    self.inside_ = false;
    self.dropping_ = false;
    gtk_drag_finish(static_cast<GdkDragContext*>(context), TRUE, FALSE, time);
  }
}

}  // namespace quendry::shell
