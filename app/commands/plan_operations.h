// What the command layer needs of the plans library: the previews and gates over the pending
// plan, the recovery report and the recovery gate that guards a new scan. The plans library
// implements this interface; without it the plan commands refuse with NotImplemented and a real
// scan starts without the recovery gate.
#pragma once

#include <string>

#include "app/commands/plan_slot.h"
#include "app/commands/review_handle.h"
#include "app/records/command_error.h"
#include "app/records/plan_records.h"

namespace quendry::commands {

class PlanOperations {
 public:
  virtual ~PlanOperations() = default;

  // The full-review preview, stored as the pending plan.
  virtual CommandResult<PlanPreview> preview_full(PendingPlanSlot& slot, const ReviewHandle& review,
                                                  const std::string& library_root) = 0;
  // The executable-subset preview, stored as the pending plan.
  virtual CommandResult<PlanPreview> preview_subset(PendingPlanSlot& slot,
                                                    const ReviewHandle& review,
                                                    const std::string& library_root) = 0;
  // The confirmation gate; answers the preview of the confirmed plan.
  virtual CommandResult<PlanPreview> confirm(PendingPlanSlot& slot, const ReviewHandle& review,
                                             const std::string& plan_digest) = 0;
  // The recovery report of a real library (runs the recovery pass).
  virtual CommandResult<RecoveryReport> recovery_report(const std::string& library_root) = 0;
  // Refuses with RecoveryRequired when the library's journal holds indeterminate items, or with
  // the recovery pass's own error.
  virtual CommandResult<void> recovery_gate(const std::string& library_root) = 0;
};

}  // namespace quendry::commands
