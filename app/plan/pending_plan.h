// The one stored plan: built by a preview, confirmed by its digest, handed once to a removal run
// or as a copy to a copy run. Each gate checks that the plan is still the one the user saw: the
// same digest, the same library, the same review, unchanged.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backends/review_backend.h"
#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/result.h"

namespace quendry::plan {

struct PendingPlan {
  std::string digest;
  std::string library_root;  // the selected library when the preview was built
  std::vector<mutate::PlanGroup> groups;
  PlanPreview preview;
  uint64_t review_generation = 0;  // the back end's review revision read before building
  uint64_t backend_serial = 0;     // which back end the plan was built from
  bool confirmed = false;
};

// A plan handed to a run: its groups and the library it was built for.
struct PlanForRun {
  std::vector<mutate::PlanGroup> groups;
  std::string library_root;
};

// The slot holding at most one PendingPlan. Its lock is always taken before any lock of a back
// end, never after.
class PendingPlanSlot {
 public:
  // The slot's content under its lock, for as long as the guard lives.
  class Locked {
   public:
    explicit Locked(PendingPlanSlot& slot) : lock_(slot.mutex_), plan_(slot.plan_) {}
    std::optional<PendingPlan>& operator*() const { return plan_; }
    std::optional<PendingPlan>* operator->() const { return &plan_; }

   private:
    std::unique_lock<std::mutex> lock_;
    std::optional<PendingPlan>& plan_;
  };
  Locked lock() { return Locked(*this); }

  // Empties the slot (a library change, a new scan).
  void clear() { lock()->reset(); }

 private:
  std::mutex mutex_;  // guards plan_
  std::optional<PendingPlan> plan_;
};

// plan_preview: the plan over the whole review, stored unconfirmed in place of any earlier one.
CommandResult<PlanPreview> plan_preview_build(PendingPlanSlot& slot,
                                              const backends::ReviewBackend& backend,
                                              const std::string& library_root);

// plan_preview_subset: the executable part of the marks with the ledger of the groups left
// out; NothingExecutable (the slot untouched) when no group passes.
CommandResult<PlanPreview> plan_preview_subset_build(PendingPlanSlot& slot,
                                                     const backends::ReviewBackend& backend,
                                                     const std::string& library_root);

// confirm_plan: marks the stored plan confirmed and clears the undo history.
CommandResult<PlanPreview> confirm_pending_plan(PendingPlanSlot& slot,
                                                const backends::ReviewBackend& backend,
                                                std::string_view digest);

// execute_plan's gate: takes the confirmed plan out of the slot and clears the undo history.
CommandResult<PlanForRun> take_plan_for_execution(PendingPlanSlot& slot,
                                                  const backends::ReviewBackend& backend,
                                                  std::string_view digest,
                                                  const std::string& selected_root);

// copy_plan_to_folder's gate: a copy of the confirmed plan, which stays stored and confirmed.
CommandResult<PlanForRun> copy_plan_gate(PendingPlanSlot& slot,
                                         const backends::ReviewBackend& backend,
                                         std::string_view digest, const std::string& selected_root);

// Runs a recovery pass on the library's journal: RecoveryRequired while items from an earlier
// run are indeterminate; the report's error when it cannot be built.
Result<void, CommandError> recovery_gate(const std::string& library_root);

// Whether two library folders are the same: the same text, or the same names one by one.
bool same_library_folder(const std::string& a, const std::string& b);

}  // namespace quendry::plan
