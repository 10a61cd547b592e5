// Files dragged onto the window: the view's own drop handling is replaced by "shell:drag-drop"
// events {type: "enter" | "over" | "drop" | "leave", paths}.
#pragma once

#include <string>
#include <vector>

#include "app/shell/internal/page_events.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quendry::shell {

// The local paths of a text/uri-list (lines of URIs); other schemes and comments are skipped.
std::vector<std::string> paths_of_uri_list(const std::string& uri_list);
// {"type":…,"paths":[…]} as JSON text.
std::string drag_drop_payload(const char* type, const std::vector<std::string>& paths);

class DropTarget {
 public:
  explicit DropTarget(PageEvents& events) : events_(events) {}
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  void attach(WebKitWebView* view);

 private:
  enum class Want { Nothing, Enter, Drop };
  static int on_motion(void* widget, void* context, int x, int y, unsigned time, void* self);
  static void on_leave(void* widget, void* context, unsigned time, void* self);
  static int on_drop(void* widget, void* context, int x, int y, unsigned time, void* self);
  static void on_data(void* widget, void* context, int x, int y, void* data, unsigned info,
                      unsigned time, void* self);
  static int on_idle_leave(void* self);
  void send(const char* type, const std::vector<std::string>& paths);

  PageEvents& events_;
  bool inside_ = false;
  bool dropping_ = false;
  Want want_ = Want::Nothing;
};

}  // namespace quendry::shell
