// The crash hook.
#include "engine/mutate/crash_points.h"

namespace quendry::mutate {

// A null function is replaced by one that does nothing, so the stored function is never empty.
CrashHook::CrashHook(Fn fn)
    : fn_(std::make_shared<const Fn>(fn ? std::move(fn) : Fn([](std::string_view) {}))) {}

CrashHook no_op_crash_hook() {
  return CrashHook([](std::string_view) {});
}

}  // namespace quendry::mutate
