// The preloaded check of WebKit's script context. WebKit's UI process keeps one JavaScriptCore
// global context for the page's script messages: it makes it on first use and lets it go once
// nothing has used it for some seconds, then makes a new one on the next use. A value the program
// hands WebKit must belong to the context WebKit holds at that moment: one built in a context
// WebKit has let go puts strings of that context's virtual machine into the atom table of the live
// one, and the program crashes when WebKit lets the live one go in turn.
//
// The log gets "script context made <pid> <context>" and "script context let go <pid> <context>"
// for each context WebKit makes and lets go, and a report "answer from a script context WebKit let
// go" (with a backtrace) for each reply value of a context WebKit does not hold.
//
// How WebKit's holds are told from others': WebKit makes the context (JSGlobalContextCreate*,
// called from libwebkit2gtk) and retains and releases it from libwebkit2gtk, but its last release,
// on a timer, is a tail call whose return address lies in the timer code of libjavascriptcoregtk.
// JavaScriptCore's GLib layer holds the context as well, once for each JSCContext it wraps it in:
// it retains it from libjavascriptcoregtk and releases it when the JSCContext is finalized, inside
// g_object_unref. So WebKit's holds are the making, the retains and releases from libwebkit2gtk,
// and a release from elsewhere that no JSCContext's finalization makes.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

#include "watch.h"

namespace release_check {
namespace {

using GlobalContext = void*;

std::mutex g_contexts_mutex;  // guards g_webkit_holds
// WebKit's own holds on each global context it made and has not let go. Never freed: the
// process may let contexts go while it exits.
std::map<GlobalContext, long>* g_webkit_holds = nullptr;

// How deep this thread is in g_object_unref of a JSCContext.
thread_local int t_in_jsc_context_unref = 0;

void note(const char* what, GlobalContext context) {
  std::array<char, 128> line{};
  const int used = std::snprintf(line.data(), line.size(), "%s %ld %p\n", what,
                                 static_cast<long>(getpid()), context);
  if (used > 0) write_line(std::string_view(line.data(), static_cast<size_t>(used)));
}

void count_made(GlobalContext context, const void* caller) {
  if (!g_watching || context == nullptr || !called_from_webkit(caller)) return;
  std::lock_guard lock(g_contexts_mutex);
  if (g_webkit_holds == nullptr) g_webkit_holds = new std::map<GlobalContext, long>();
  (*g_webkit_holds)[context] = 1;
  note("script context made", context);
}

enum class Hold { Retain, Release };

void count_hold(GlobalContext context, Hold hold, const void* caller) {
  if (!g_watching || context == nullptr) return;
  const bool webkits =
      called_from_webkit(caller) || (hold == Hold::Release && t_in_jsc_context_unref == 0);
  if (!webkits) return;
  std::lock_guard lock(g_contexts_mutex);
  if (g_webkit_holds == nullptr) return;
  const auto held = g_webkit_holds->find(context);
  if (held == g_webkit_holds->end()) return;  // not one WebKit made
  held->second += hold == Hold::Retain ? 1 : -1;
  if (held->second > 0) return;
  g_webkit_holds->erase(held);
  note("script context let go", context);
}

bool held_by_webkit(GlobalContext context) {
  std::lock_guard lock(g_contexts_mutex);
  return context != nullptr && g_webkit_holds != nullptr && g_webkit_holds->contains(context);
}

// The global context a JSCValue belongs to, through JavaScriptCore's GLib layer.
GlobalContext context_of_value(void* value) {
  using ValueContext = void* (*)(void*);
  using JsContext = GlobalContext (*)(void*);
  static const auto value_context =
      reinterpret_cast<ValueContext>(dlsym(RTLD_DEFAULT, "jsc_value_get_context"));
  static const auto js_context =
      reinterpret_cast<JsContext>(dlsym(RTLD_DEFAULT, "_Z22jscContextGetJSContextP11_JSCContext"));
  if (value == nullptr || value_context == nullptr || js_context == nullptr) return nullptr;
  void* wrapper = value_context(value);
  return wrapper != nullptr ? js_context(wrapper) : nullptr;
}

}  // namespace

UnrefScope::UnrefScope(gpointer object) {
  if (!g_watching || object == nullptr) return;
  if (std::string_view(type_name_of(object)) != "JSCContext") return;
  counted_ = true;
  ++t_in_jsc_context_unref;
}

UnrefScope::~UnrefScope() {
  if (counted_) --t_in_jsc_context_unref;
}

}  // namespace release_check

using namespace release_check;

extern "C" {

QUENDRY_WATCHED GlobalContext JSGlobalContextCreate(void* global_class) {
  using Create = GlobalContext (*)(void*);
  static std::atomic<Create> next{nullptr};
  const Create real = next_definition(next, "JSGlobalContextCreate");
  GlobalContext context = real != nullptr ? real(global_class) : nullptr;
  count_made(context, __builtin_return_address(0));
  return context;
}

QUENDRY_WATCHED GlobalContext JSGlobalContextCreateInGroup(void* group, void* global_class) {
  using Create = GlobalContext (*)(void*, void*);
  static std::atomic<Create> next{nullptr};
  const Create real = next_definition(next, "JSGlobalContextCreateInGroup");
  GlobalContext context = real != nullptr ? real(group, global_class) : nullptr;
  count_made(context, __builtin_return_address(0));
  return context;
}

QUENDRY_WATCHED GlobalContext JSGlobalContextRetain(GlobalContext context) {
  using Retain = GlobalContext (*)(GlobalContext);
  static std::atomic<Retain> next{nullptr};
  const Retain real = next_definition(next, "JSGlobalContextRetain");
  count_hold(context, Hold::Retain, __builtin_return_address(0));
  return real != nullptr ? real(context) : context;
}

// Counted before the release: the last one may destroy the context, whose address a new one can
// then take.
QUENDRY_WATCHED void JSGlobalContextRelease(GlobalContext context) {
  using ReleaseContext = void (*)(GlobalContext);
  static std::atomic<ReleaseContext> next{nullptr};
  const ReleaseContext real = next_definition(next, "JSGlobalContextRelease");
  count_hold(context, Hold::Release, __builtin_return_address(0));
  if (real != nullptr) real(context);
}

// The answer to a script message: its value must belong to a context WebKit holds now.
QUENDRY_WATCHED void webkit_script_message_reply_return_value(void* reply, void* value) {
  using Return = void (*)(void*, void*);
  static std::atomic<Return> next{nullptr};
  const Return real = next_definition(next, "webkit_script_message_reply_return_value");
  if (g_watching && !held_by_webkit(context_of_value(value))) {
    report("answer from a script context WebKit let go", "webkit_script_message_reply_return_value",
           "JSCValue");
  }
  if (real != nullptr) real(reply, value);
}

}  // extern "C"
