// The last check before a removal run: every planned removal lies, on disk and now, inside the
// selected library folder.
#pragma once

#include <string>
#include <vector>

#include "app/records/command_error.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/result.h"

namespace quendry::plan {

// Resolves the library folder and every removal's path (links followed) and refuses the plan,
// naming the first removal that does not resolve to a path at or below the folder: as no longer
// there when its own path names nothing now (it, or a folder on its way, is gone), else as not
// inside the library. Survivors are not checked: they are never touched.
Result<void, CommandError> check_plan_inside_library(const std::vector<mutate::PlanGroup>& groups,
                                                     const std::string& library_root);

}  // namespace quendry::plan
