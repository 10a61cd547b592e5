// Tier texts and the crash hooks.
#include "engine/mutate/removal/plan.h"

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

}  // namespace quendry::mutate
