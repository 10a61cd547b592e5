// The plan operations over the plans library: its previews, gates, checks and runs.
#include <fmt/format.h>

#include <mutex>
#include <set>
#include <utility>

#include "app/backends/review_backend.h"
#include "app/commands/plan_operations.h"
#include "app/plan/plan_runs.h"
#include "app/plan/recovery_report.h"
#include "engine/mutate/removal/trash_call.h"

namespace quendry::commands {
namespace {

class PlanLibraryOperations final : public PlanOperations {
 public:
  explicit PlanLibraryOperations(PointHook run_points) : run_points_(std::move(run_points)) {}

  CommandResult<PlanPreview> preview_full(plan::PendingPlanSlot& slot, const ReviewHandle& review,
                                          const std::string& library_root) override {
    return plan::plan_preview_build(slot, *review, library_root);
  }
  CommandResult<PlanPreview> preview_subset(plan::PendingPlanSlot& slot, const ReviewHandle& review,
                                            const std::string& library_root) override {
    return plan::plan_preview_subset_build(slot, *review, library_root);
  }
  CommandResult<PlanPreview> confirm(plan::PendingPlanSlot& slot, const ReviewHandle& review,
                                     const std::string& plan_digest) override {
    return plan::confirm_pending_plan(slot, *review, plan_digest);
  }

  CommandResult<plan::PlanForRun> prepare_execution(plan::PendingPlanSlot& slot,
                                                    const ReviewHandle& review,
                                                    const std::string& plan_digest,
                                                    const std::string& selected_root) override {
    QUENDRY_TRY_ASSIGN(plan::PlanForRun taken,
                       plan::take_plan_for_execution(slot, *review, plan_digest, selected_root));
    QUENDRY_TRY_ASSIGN(std::string bound, plan::check_execution_target(*review, taken));
    taken.library_root = std::move(bound);
    return taken;
  }

  CommandResult<RunReportDto> run_removal(const plan::PlanForRun& plan) override {
    // The run id is read when the run is about to start.
    const std::string run_id = fmt::format("run-{}", mutate::now_ns_since_epoch());
    auto report =
        plan::execute_plan_blocking(plan.groups, plan::journal_anchor_of(plan.library_root),
                                    plan.library_root, run_id, run_points_);
    // Either way its end goes back to the page now, also when the journal could not record it.
    answered(run_id);
    if (!report) return err(command_error::ExecutionFailed{report.error().text()});
    return plan::run_report_for_page(*report);
  }

  CommandResult<plan::PlanForRun> prepare_copy(plan::PendingPlanSlot& slot,
                                               const ReviewHandle& review,
                                               const std::string& plan_digest,
                                               const std::string& selected_root) override {
    return plan::copy_plan_gate(slot, *review, plan_digest, selected_root);
  }

  CommandResult<CopyReportDto> run_copy(const plan::PlanForRun& plan,
                                        const std::string& destination) override {
    auto report = plan::copy_plan_blocking(plan.library_root, plan::copy_sources_of(plan.groups),
                                           destination);
    if (!report)
      return err(command_error::PlanRefused{mutate::destination_error_display(report.error())});
    return plan::copy_report_for_page(*report, destination);
  }

  CommandResult<RecoveryReport> recovery_report(const std::string& library_root) override {
    return with_answered_runs(plan::build_recovery_report(library_root));
  }
  CommandResult<RecoveryReport> resolve_unresolved(const std::string& library_root,
                                                   const std::vector<std::string>& paths) override {
    return with_answered_runs(plan::resolve_unresolved(library_root, paths));
  }
  CommandResult<void> recovery_gate(const std::string& library_root) override {
    return plan::recovery_gate(library_root);
  }

 private:
  void answered(const std::string& run_id) {
    std::scoped_lock lock(answered_mutex_);
    answered_runs_.insert(run_id);
  }

  // A run whose end this program answered, but whose journal has no record of that (its disk was
  // full, or the run stopped writing to it), is named by the next report as any stopped run is;
  // the report says that its result was shown.
  CommandResult<RecoveryReport> with_answered_runs(CommandResult<RecoveryReport> report) {
    if (!report) return report;
    std::scoped_lock lock(answered_mutex_);
    for (StoppedRunDto& run : report->stopped_runs)
      run.result_shown = answered_runs_.contains(run.run_id);
    return report;
  }

  const PointHook run_points_;
  std::mutex answered_mutex_;            // guards answered_runs_; taken alone, briefly
  std::set<std::string> answered_runs_;  // ids of the runs whose end went back to the page
};

}  // namespace

std::shared_ptr<PlanOperations> plan_library_operations(PointHook run_points) {
  return std::make_shared<PlanLibraryOperations>(std::move(run_points));
}

}  // namespace quendry::commands
