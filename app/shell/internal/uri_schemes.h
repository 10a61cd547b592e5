// The web view's three schemes: `app` serves the embedded page and takes the page's calls (the
// bridge's path), `thumb` and `preview` the photos of the current review (or their placeholders).
#pragma once

#include <string_view>

#include "app/shell/internal/bridge.h"
#include "app/shell/internal/command_port.h"
#include "app/shell/internal/main_loop_queue.h"
#include "app/shell/page_assets.h"
#include "engine/platform/task_pool.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quendry::shell {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: thumb: preview:; style-src 'self' 'unsafe-inline'";

// What the scheme handlers work with; everything outlives the web context.
struct SchemeHost {
  const PageAssets* page = nullptr;
  CommandPort* commands = nullptr;  // null until the settings folder and state are set up
  TaskPool* render_pool = nullptr;
  MainLoopQueue* main_loop = nullptr;
  Bridge* bridge = nullptr;
};

// Registers the three schemes, each as secure, on `context`.
void register_uri_schemes(WebKitWebContext* context, SchemeHost& host);

}  // namespace quendry::shell
