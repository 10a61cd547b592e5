// The plan digest: the identity under which a plan is previewed, confirmed and executed.
#pragma once

#include <string>
#include <vector>

#include "engine/mutate/removal/plan.h"

namespace quendry::plan {

// SHA-256, as 64 lower-case hex digits, over the plan's tagged byte stream: every group's id,
// tier, survivor, survivor reason and removals, each file with its path, file id, size,
// modification time and content hash. Any change of any of them, or of their order, changes it.
std::string plan_digest(const std::vector<mutate::PlanGroup>& groups);

}  // namespace quendry::plan
