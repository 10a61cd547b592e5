// The removal the execute command runs: the runner over the system trash with its safety link.
#pragma once

#include <string>
#include <vector>

#include "engine/mutate/removal/runner.h"

namespace quendry::mutate {

// The backend whose call is trash_with_safety_link (the freedesktop.org trash). Holds no state.
TrashBackend freedesktop_trash_backend();

Result<RunReport, MutateError> start_removal(const std::vector<PlanGroup>& plan,
                                             const std::string& anchor_path,
                                             const std::string& reviewed_root,
                                             const std::string& run_id, const CancelToken& cancel,
                                             const PointHook& hook);

}  // namespace quendry::mutate
