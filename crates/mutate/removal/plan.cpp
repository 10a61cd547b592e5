// Tier texts and the crash hooks.
#include "crates/mutate/removal/plan.h"

#include <utility>

namespace quendry::mutate {

std::string_view plan_tier_text(PlanTier tier) {
  switch (tier) {
    case PlanTier::verified:
      return "verified";
    case PlanTier::high:
      return "high";
    case PlanTier::similar:
      return "similar";
  }
  return "similar";  // unreachable: the enum is closed
}

CrashHook::CrashHook(Fn fn)
    : fn_(std::make_shared<const Fn>(fn ? std::move(fn) : Fn([](std::string_view) {}))) {}

CrashHook no_op_crash_hook() {
  return CrashHook([](std::string_view) {});
}

}  // namespace quendry::mutate
