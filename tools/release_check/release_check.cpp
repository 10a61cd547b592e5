// A test's witness, preloaded (LD_PRELOAD) into the desktop program: every GTK, GDK, WebKit or
// JavaScriptCore object let go on a thread other than the main one is written, with a backtrace,
// to the file named by QUENDRY_RELEASE_CHECK_LOG. Such an object belongs to the main thread; let go
// elsewhere it may be the last reference, and its finalizer then runs where WebKit and JSC crash.
//
// It watches g_object_unref, gtk_widget_destroy and WebKit's reference-counted records, which the
// program and the libraries it loads reach through the dynamic linker. It stays inert in every
// process but the one whose executable is named "quendry" (or QUENDRY_RELEASE_CHECK_PROGRAM): the
// driver, the page's processes and the tools a test runs inherit the same environment. There it
// takes itself out of the environment, so that the program's children start without it, and
// writes "watching <pid>" to the log (see watch.cpp). script_contexts.cpp, in the same library,
// follows WebKit's script context.
#include <array>
#include <string_view>

#include "watch.h"

namespace release_check {
namespace {

constexpr const char* kOffMainThread = "released off the main thread";

// The type names of the libraries whose objects belong to the main thread. GdkPixbuf is a
// library of its own, made to be used from any thread.
bool belongs_to_main_thread(std::string_view type) {
  if (type.starts_with("GdkPixbuf")) return false;
  for (std::string_view prefix : {"Gtk", "Gdk", "WebKit", "JSC"}) {
    if (type.starts_with(prefix)) return true;
  }
  return false;
}

using Release = void (*)(void*);

// A WebKit record let go by a function of its own: reported off the main thread, then let go.
void release_record(std::atomic<Release>& slot, const char* name, const char* type, void* record) {
  const Release real = next_definition(slot, name);
  if (off_main_thread() && record != nullptr) report(kOffMainThread, name, type);
  if (real != nullptr) real(record);
}

}  // namespace
}  // namespace release_check

using namespace release_check;

extern "C" {

QUENDRY_WATCHED void g_object_unref(gpointer object) {
  static std::atomic<Release> next{nullptr};
  const Release real = next_definition(next, "g_object_unref");
  if (off_main_thread() && object != nullptr) {
    const char* type = type_name_of(object);
    if (belongs_to_main_thread(type)) report(kOffMainThread, "g_object_unref", type);
  }
  const UnrefScope scope(object);
  if (real != nullptr) real(object);
}

QUENDRY_WATCHED void gtk_widget_destroy(void* widget) {
  static std::atomic<Release> next{nullptr};
  const Release real = next_definition(next, "gtk_widget_destroy");
  if (off_main_thread() && widget != nullptr) {
    report(kOffMainThread, "gtk_widget_destroy", type_name_of(widget));
  }
  if (real != nullptr) real(widget);
}

QUENDRY_WATCHED void webkit_script_message_reply_unref(void* reply) {
  static std::atomic<Release> next{nullptr};
  release_record(next, "webkit_script_message_reply_unref", "WebKitScriptMessageReply", reply);
}

QUENDRY_WATCHED void webkit_javascript_result_unref(void* result) {
  static std::atomic<Release> next{nullptr};
  release_record(next, "webkit_javascript_result_unref", "WebKitJavascriptResult", result);
}

QUENDRY_WATCHED void webkit_user_script_unref(void* script) {
  static std::atomic<Release> next{nullptr};
  release_record(next, "webkit_user_script_unref", "WebKitUserScript", script);
}

}  // extern "C"
