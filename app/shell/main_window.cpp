// Hardening of the view: navigation stays within app://localhost/, no new windows, every
// permission denied, every download cancelled.
#include "app/shell/internal/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "app/shell/internal/app_config.h"
#include "app/shell/internal/bridge.h"
#include "app/shell/internal/script_dialogs.h"
#include "app/shell/internal/window_size.h"

namespace quendry::shell {
namespace {

// Every policy decision is answered here: returning TRUE tells WebKit the decision is taken, so
// its own default handling never runs; FALSE, reached only for a type not listed, leaves that one
// to WebKit.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    // A navigation is used only when is_app_page_uri accepts its request's address; any other,
    // whether from a link, a form or a script, is ignored and the current page stays.
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_app_page_uri(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // A request for a new window (a link with a target, window.open) is ignored, so it opens
    // neither a window nor a navigation in this view.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // A response is shown only when the view can display its MIME type; any other is ignored
    // rather than left to WebKit's default handling.
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
  }
  return FALSE;
}

// Returning null refuses the new view, so a script's window.open that reaches this signal gets no
// window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Each request, whatever it asks for, is denied; TRUE keeps WebKit's default from deciding it.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Connected on the context, not on the view, so it cancels the downloads of every view that shares
// the context.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// Without this a script's or a WebDriver session's window.close() would leave the process
// running with no page.
void on_view_close(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Each view a WebDriver session asks for is the window's one view, so a session never makes a
// second view or window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// Runs for each session the context starts; the session reports the product name, and the info is
// released once it is set.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 5, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// Console messages go to standard output, scripts cannot open windows by themselves, the inspector
// is off, and file: pages reach nothing beyond themselves.
WebKitSettings* view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  return settings;
}

// The work area (the monitor less panels and docks) of the monitor the window opens on: the
// primary one, or the first where none is named; 0 x 0 when there is none.
WindowSize work_area() {
  // With no display or no monitor the result is 0 x 0, which first_window_size takes as unknown
  // and answers with the preferred size.
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return WindowSize{area.width, area.height};
}

}  // namespace

MainWindow create_main_window(const WebViewFolders& folders, SchemeHost& schemes,
                              AutomationMode automation) {
  MainWindow out;
  // Website data and caches are rooted in the given folders; the context keeps the data manager,
  // so this reference is dropped at once.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", folders.data_dir.c_str(),
                                      "base-cache-directory", folders.cache_dir.c_str(), nullptr);
  out.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The schemes are registered before any view exists, so the first load of an app: address
  // already finds its handler.
  register_uri_schemes(out.context, schemes);
  g_signal_connect(out.context, "download-started", G_CALLBACK(on_download_started), nullptr);

  out.content = webkit_user_content_manager_new();
  WebKitSettings* settings = view_settings();
  // The view is bound to this context, content manager and settings when it is made;
  // is-controlled-by-automation can only be set at construction.
  out.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", out.context, "user-content-manager",
                   out.content, "settings", settings, "is-controlled-by-automation",
                   automation == AutomationMode::On ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(out.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(out.view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(out.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);

  out.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(out.window), std::string(kProductName).c_str());
  // For example, a 1920 x 1040 work area holds 1280 + 16 by 840 + 48, so the window opens at 1280
  // x 840.
  const WindowSize size = first_window_size(work_area());
  gtk_window_set_default_size(GTK_WINDOW(out.window), size.width, size.height);
  GdkGeometry minimum{};
  minimum.min_width = kWindowMinWidth;
  minimum.min_height = kWindowMinHeight;
  // The minimum holds whatever first size was chosen, so the window can never be made smaller than
  // kWindowMinWidth by kWindowMinHeight.
  gtk_window_set_geometry_hints(GTK_WINDOW(out.window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  out.stack = gtk_stack_new();
  // Shown before it is added: the stack shows the first child that is shown when added.
  gtk_widget_show(GTK_WIDGET(out.view));
  gtk_stack_add_named(GTK_STACK(out.stack), GTK_WIDGET(out.view), "page");
  gtk_container_add(GTK_CONTAINER(out.window), out.stack);
  // Under automation too: the web view's own dialogs are titled with the page's address, and a
  // test answers the message boxes as a person does.
  ask_script_dialogs_natively(out.view, GTK_WINDOW(out.window));
  g_signal_connect(out.view, "close", G_CALLBACK(on_view_close), out.window);
  // Destroying the window, by its close button or through on_view_close, ends the main loop.
  g_signal_connect(out.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Only under AutomationMode::On may a driver start sessions; each session is handed this view
  // through on_automation_started.
  if (automation == AutomationMode::On) {
    webkit_web_context_set_automation_allowed(out.context, TRUE);
    g_signal_connect(out.context, "automation-started", G_CALLBACK(on_automation_started),
                     out.view);
  }
  return out;
}

}  // namespace quendry::shell
