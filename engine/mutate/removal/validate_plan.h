// Refusing plans whose shape is unsafe: a file both kept and removed, a file removed twice, a
// group that does not say why its survivor stays.
#pragma once

#include <vector>

#include "engine/mutate/mutate_error.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// Reads each file's live identity; changes nothing. The refusal is MutateError::UnsafePlan.
Result<void, MutateError> validate_plan(const std::vector<PlanGroup>& plan);

}  // namespace quendry::mutate
