// What the command layer needs of the plans library: the previews and gates over the pending
// plan, the checks before a run and the runs themselves, the recovery report and the recovery
// gate that guards a new scan. plan_library_operations() is the real one; without any, the plan
// commands refuse with NotImplemented and a real scan starts without the recovery gate.
#pragma once

#include <memory>
#include <string>

#include "app/commands/review_handle.h"
#include "app/plan/pending_plan.h"
#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "engine/platform/fault_points.h"

namespace quendry::commands {

class PlanOperations {
 public:
  virtual ~PlanOperations() = default;

  // The full-review preview, stored as the pending plan.
  virtual CommandResult<PlanPreview> preview_full(plan::PendingPlanSlot& slot,
                                                  const ReviewHandle& review,
                                                  const std::string& library_root) = 0;
  // The executable-subset preview, stored as the pending plan.
  virtual CommandResult<PlanPreview> preview_subset(plan::PendingPlanSlot& slot,
                                                    const ReviewHandle& review,
                                                    const std::string& library_root) = 0;
  // The confirmation gate; answers the preview of the confirmed plan.
  virtual CommandResult<PlanPreview> confirm(plan::PendingPlanSlot& slot,
                                             const ReviewHandle& review,
                                             const std::string& plan_digest) = 0;

  // The execute gate (the plan leaves the slot) and every check before a removal run; the plan
  // answered carries the folder the review is bound to, which the run is started with.
  virtual CommandResult<plan::PlanForRun> prepare_execution(plan::PendingPlanSlot& slot,
                                                            const ReviewHandle& review,
                                                            const std::string& plan_digest,
                                                            const std::string& selected_root) = 0;
  // The removal run into the trash under the library's journal (blocks for the whole run).
  virtual CommandResult<RunReportDto> run_removal(const plan::PlanForRun& plan) = 0;

  // The copy gate: a copy of the confirmed plan, which stays pending.
  virtual CommandResult<plan::PlanForRun> prepare_copy(plan::PendingPlanSlot& slot,
                                                       const ReviewHandle& review,
                                                       const std::string& plan_digest,
                                                       const std::string& selected_root) = 0;
  // Copies every removal of the plan into `destination` (blocks for the whole copy); the report
  // echoes `destination` as given.
  virtual CommandResult<CopyReportDto> run_copy(const plan::PlanForRun& plan,
                                                const std::string& destination) = 0;

  // The recovery report of a real library (runs the recovery pass).
  virtual CommandResult<RecoveryReport> recovery_report(const std::string& library_root) = 0;
  // Records that the person checked these unresolved paths, then answers the recovery report.
  virtual CommandResult<RecoveryReport> resolve_unresolved(
      const std::string& library_root, const std::vector<std::string>& paths) = 0;
  // Refuses with RecoveryRequired when the library's journal holds indeterminate items, or with
  // the recovery pass's own error.
  virtual CommandResult<void> recovery_gate(const std::string& library_root) = 0;
};

// The plans library behind the interface. `run_points` is called at the named points of each
// removal run: the empty hook, but for a test's seam that holds a run under way.
std::shared_ptr<PlanOperations> plan_library_operations(PointHook run_points = {});

}  // namespace quendry::commands
