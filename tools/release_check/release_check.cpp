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
// writes "watching <pid>" to the log.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <glib-object.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Set once by the constructor, before the program's main runs; read-only afterwards.
bool g_watching = false;
pthread_t g_main_thread;
int g_log = -1;

bool off_main_thread() {
  return g_watching && !pthread_equal(pthread_self(), g_main_thread);
}

bool is_program(const char* exe) {
  const char* watched = std::getenv("QUENDRY_RELEASE_CHECK_PROGRAM");
  const char* slash = std::strrchr(exe, '/');
  return std::string_view(slash ? slash + 1 : exe) ==
         std::string_view(watched != nullptr && watched[0] != '\0' ? watched : "quendry");
}

// The type names of the libraries whose objects belong to the main thread. GdkPixbuf is a
// library of its own, made to be used from any thread.
bool belongs_to_main_thread(std::string_view type) {
  if (type.starts_with("GdkPixbuf")) return false;
  for (std::string_view prefix : {"Gtk", "Gdk", "WebKit", "JSC"}) {
    if (type.starts_with(prefix)) return true;
  }
  return false;
}

// One line and a backtrace, in as few writes as the buffer allows; O_APPEND keeps the lines of
// several programs writing one file apart.
void report(const char* what, const char* type) {
  if (g_log < 0) return;
  std::array<char, 4096> line{};
  int used = std::snprintf(
      line.data(), line.size(), "released off the main thread: %s %s (thread %ld, process %ld)\n",
      what, type, static_cast<long>(syscall(SYS_gettid)), static_cast<long>(getpid()));
  if (used < 0) return;
  std::array<void*, 24> frames{};
  const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
  char** names = backtrace_symbols(frames.data(), depth);
  for (int i = 1; names != nullptr && i < depth; ++i) {
    const int more = std::snprintf(line.data() + used, line.size() - static_cast<size_t>(used),
                                   "    %s\n", names[i]);
    if (more < 0 || static_cast<size_t>(used + more) >= line.size()) break;
    used += more;
  }
  std::free(names);
  ssize_t written = write(g_log, line.data(), static_cast<size_t>(used));
  static_cast<void>(written);
}

using Release = void (*)(void*);

// The definition this library stands in front of, looked up at its first call.
Release next_definition(std::atomic<Release>& slot, const char* name) {
  Release real = slot.load(std::memory_order_acquire);
  if (real == nullptr) {
    real = reinterpret_cast<Release>(dlsym(RTLD_NEXT, name));
    slot.store(real, std::memory_order_release);
  }
  return real;
}

const char* type_name_of(gpointer instance) {
  using TypeName = const gchar* (*)(GType);
  static const auto type_name = reinterpret_cast<TypeName>(dlsym(RTLD_DEFAULT, "g_type_name"));
  if (instance == nullptr || type_name == nullptr) return "(unknown)";
  const char* name = type_name(G_TYPE_FROM_INSTANCE(instance));
  return name != nullptr ? name : "(unknown)";
}

__attribute__((constructor)) void start_watching() {
  std::array<char, 4096> exe{};
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (length <= 0 || !is_program(exe.data())) return;
  unsetenv("LD_PRELOAD");
  const char* log = std::getenv("QUENDRY_RELEASE_CHECK_LOG");
  if (log == nullptr || log[0] == '\0') return;
  g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  g_main_thread = pthread_self();
  g_watching = g_log >= 0;
  // Said once: a check of the log can then tell a program that was watched from one that was not.
  std::array<char, 64> line{};
  const int used =
      std::snprintf(line.data(), line.size(), "watching %ld\n", static_cast<long>(getpid()));
  if (g_watching && used > 0) {
    ssize_t written = write(g_log, line.data(), static_cast<size_t>(used));
    static_cast<void>(written);
  }
}

// A WebKit record let go by a function of its own: reported off the main thread, then let go.
void release_record(std::atomic<Release>& slot, const char* name, const char* type, void* record) {
  const Release real = next_definition(slot, name);
  if (off_main_thread() && record != nullptr) report(name, type);
  if (real != nullptr) real(record);
}

}  // namespace

extern "C" {

#define QUENDRY_WATCHED __attribute__((visibility("default")))

QUENDRY_WATCHED void g_object_unref(gpointer object) {
  static std::atomic<Release> next{nullptr};
  const Release real = next_definition(next, "g_object_unref");
  if (off_main_thread() && object != nullptr) {
    const char* type = type_name_of(object);
    if (belongs_to_main_thread(type)) report("g_object_unref", type);
  }
  if (real != nullptr) real(object);
}

QUENDRY_WATCHED void gtk_widget_destroy(void* widget) {
  static std::atomic<Release> next{nullptr};
  const Release real = next_definition(next, "gtk_widget_destroy");
  if (off_main_thread() && widget != nullptr) report("gtk_widget_destroy", type_name_of(widget));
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
