// The one window with its one web view, locked to the application's own page.
#pragma once

#include <string>

#include "app/shell/internal/automation_mode.h"
#include "app/shell/internal/uri_schemes.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quendry::shell {

struct MainWindow {
  GtkWidget* window = nullptr;
  GtkWidget* stack = nullptr;  // the view as its child "page"; a message may take its place
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
};

struct WebViewFolders {
  std::string data_dir;   // website data: local storage and the like
  std::string cache_dir;  // the web view's caches
};

// Builds the web context (schemes registered, downloads cancelled, automation when asked), the
// view and the window, sized to the work area of the monitor it opens on; closing either ends
// the main loop. The page's alerts and questions are asked in message boxes titled with the
// product name (under automation, the web view's own, which the driver answers). Nothing is
// loaded yet.
MainWindow create_main_window(const WebViewFolders& folders, SchemeHost& schemes,
                              AutomationMode automation);

}  // namespace quendry::shell
