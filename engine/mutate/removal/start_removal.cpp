// The execute command's removal over the system trash.
#include "engine/mutate/removal/start_removal.h"

#include "engine/mutate/removal/recycle.h"

namespace quendry::mutate {

TrashBackend windows_trash_backend() {
  return TrashBackend([](const std::string& path) -> Result<void, std::string> {
    auto moved = recycle_with_safety_link(path);
    if (!moved) return err(std::move(moved).error());
    return {};
  });
}

Result<RunReport, MutateError> start_removal(const std::vector<PlanGroup>& plan,
                                             const std::string& anchor_path,
                                             const std::string& reviewed_root,
                                             const std::string& run_id, const CancelToken& cancel,
                                             const PointHook& hook) {
  return check_library_root(plan, anchor_path, reviewed_root, run_id, cancel, hook,
                            windows_trash_backend());
}

}  // namespace quendry::mutate
