// The execute command's removal over the system trash.
#include "engine/mutate/removal/start_removal.h"

#include "engine/mutate/removal/trash_call.h"

namespace quendry::mutate {

// Each backend made here captures nothing and trashes one path at a time through
// trash_with_safety_link, so the photo keeps a second name while it moves.
TrashBackend freedesktop_trash_backend() {
  return TrashBackend([](const std::string& path) { return trash_with_safety_link(path); });
}

Result<RunReport, MutateError> start_removal(const std::vector<PlanGroup>& plan,
                                             const std::string& anchor_path,
                                             const std::string& reviewed_root,
                                             const std::string& run_id, const CancelToken& cancel,
                                             const PointHook& hook) {
  // The plan, cancel token and hook go to the runner unchanged; this only supplies the backend.
  return run_removal_plan(plan, anchor_path, reviewed_root, run_id, cancel, hook,
                          freedesktop_trash_backend());
}

}  // namespace quendry::mutate
