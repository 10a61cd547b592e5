// The removal runner: a confirmed plan executed photo by photo. Each photo is proven to be the
// reviewed file (and its group's survivor to be intact) before anything happens to it, its intent
// is journaled, the trash backend moves it, and the result is journaled. Nothing is retried;
// whatever cannot be proven is skipped with the sentence that says why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/mutate_error.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/cancel_token.h"
#include "engine/platform/result.h"
#include "engine/platform/trash.h"

namespace quendry::mutate {

// Moves one file to the trash: where it went, or an English sentence saying why it was not
// moved. Copies share one callable; called from the run's thread.
class TrashBackend {
 public:
  using Fn = std::function<Result<TrashReceipt, std::string>(const std::string& path)>;
  explicit TrashBackend(Fn fn);
  Result<TrashReceipt, std::string> operator()(const std::string& path) const {
    return (*fn_)(path);
  }

 private:
  std::shared_ptr<const Fn> fn_;
};

enum class RunOutcomeKind { trashed, skipped, failed };
std::string_view run_outcome_kind_text(RunOutcomeKind kind);

struct RunOutcome {
  RunOutcomeKind kind = RunOutcomeKind::skipped;
  std::string detail;
  std::string group_id;
  std::string path;  // as the plan gives it
  // Skipped because a file the review knew (the photo, or its group's survivor) changed since
  // review: it is gone, another file or no file is at its path, or its size, time or content
  // differ. The review no longer matches the files there.
  bool changed_since_review = false;
  // Trashed into a trash folder the GLib desktops' Trash does not list: that folder (from the
  // receipt); empty for every other outcome.
  std::string unlisted_trash_folder = std::string();
};

struct RunReport {
  std::vector<RunOutcome> outcomes;  // one per removal, in plan order
  uint64_t trashed = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
  bool cancelled = false;
};

// Runs a confirmed plan: refuses a reviewed library root that does not resolve to itself, then
// runs the plan under the resolved root. `cancel` is read before each removal; once set, every
// untouched removal is skipped.
Result<RunReport, MutateError> run_removal_plan(const std::vector<PlanGroup>& plan,
                                                const std::string& anchor_path,
                                                const std::string& reviewed_root,
                                                const std::string& run_id,
                                                const CancelToken& cancel, const PointHook& hook,
                                                const TrashBackend& backend);

// The run under an already resolved root; called only through run_removal_plan. Set-up failures
// touch nothing; a journal failure after set-up ends the run (what was gathered goes to standard
// error).
Result<RunReport, MutateError> run_plan_in_resolved_root(
    const std::vector<PlanGroup>& plan, const std::string& anchor_path, const std::string& run_id,
    const CancelToken& cancel, const PointHook& hook, const TrashBackend& backend,
    const std::string& library_root);

std::vector<JournalGroupRow> map_plan_paths(const std::vector<PlanGroup>& plan);
std::vector<JournalItemRow> map_removals_for_journal(const std::vector<PlanRemoval>& removals);

// Why a removal is skipped: the sentence, and whether a file the review knew changed since review
// (as RunOutcome::changed_since_review).
struct RunRefusal {
  std::string text;
  bool changed_since_review = false;
  bool operator==(const RunRefusal&) const = default;
};

// Right before the trash call: the removal and the survivor must still be two different files,
// each the one reviewed. Nothing, or the refusal.
std::optional<RunRefusal> check_not_survivor(const ReviewedFile& removal,
                                             const ReviewedFile& survivor);

// An earlier refusal unchanged; else the target must resolve to a place under the root.
std::optional<RunRefusal> check_target_inside_library(const std::optional<RunRefusal>& earlier,
                                                      const std::string& target,
                                                      const std::string& library_root);

void record_outcome(std::vector<RunOutcome>& outcomes, const std::string& group_id,
                    const std::string& path, RunOutcomeKind kind, std::string detail,
                    bool changed_since_review = false);

}  // namespace quendry::mutate
