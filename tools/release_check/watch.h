// What the preloaded checks share: whether this process is watched, its log, its main thread, and
// the way a check writes a report or a line there.
#pragma once

#include <dlfcn.h>
#include <glib-object.h>
#include <pthread.h>

#include <atomic>
#include <string_view>

#define QUENDRY_WATCHED __attribute__((visibility("default")))

namespace release_check {

// Set once before the program's main runs (see watch.cpp); read-only afterwards.
extern bool g_watching;
extern pthread_t g_main_thread;
extern int g_log;

inline bool off_main_thread() {
  return g_watching && !pthread_equal(pthread_self(), g_main_thread);
}

// "<headline>: <what> <type> (thread T, process P)" and the caller's backtrace, as one write.
void report(const char* headline, const char* what, const char* type);
// One line as it stands (ending in a line break), as one write.
void write_line(std::string_view line);

// The type name of a GObject instance, or "(unknown)".
const char* type_name_of(gpointer instance);

// The definition a watched function stands in front of, looked up at its first call.
template <class Function>
Function next_definition(std::atomic<Function>& slot, const char* name) {
  Function real = slot.load(std::memory_order_acquire);
  if (real == nullptr) {
    real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    slot.store(real, std::memory_order_release);
  }
  return real;
}

// Whether a return address lies in libwebkit2gtk.
bool called_from_webkit(const void* return_address);

// Tells the script-context check that this thread is inside g_object_unref of `object`, for as
// long as the guard lives (a JSCContext's finalization releases its global context then).
class UnrefScope {
 public:
  explicit UnrefScope(gpointer object);
  ~UnrefScope();
  UnrefScope(const UnrefScope&) = delete;
  UnrefScope& operator=(const UnrefScope&) = delete;

 private:
  bool counted_ = false;
};

}  // namespace release_check
