// The previews, the confirm, execute and copy gates, and the recovery gate.
#include "app/plan/pending_plan.h"

#include <fmt/format.h>

#include "app/plan/internal/page_records.h"
#include "app/plan/internal/plan_texts.h"
#include "app/plan/internal/skip_reasons.h"
#include "app/plan/internal/trash_folders.h"
#include "app/plan/plan_digest.h"
#include "app/plan/recovery_report.h"
#include "engine/platform/path_components.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {
namespace {

// Every refusal by a gate or a confirm is a PlanRefused carrying just this message.
CommandError refused(std::string_view message) {
  return command_error::PlanRefused{std::string(message)};
}

// Uses a fresh RemovalTotals, so the preview's totals count only this plan's removals.
PlanPreview preview_of(const std::string& digest, PlanScope scope,
                       const std::vector<mutate::PlanGroup>& groups, SkipLedgerDto skipped) {
  PlanPreview preview;
  preview.digest = digest;
  preview.plan_scope = scope;
  RemovalTotals totals;
  preview.groups = plan_groups_for_page(groups, totals);
  preview.total_removals = totals.total_removals;
  preview.total_bytes = totals.total_bytes;
  preview.skipped = std::move(skipped);
  preview.unlisted_trash_folders = unlisted_trash_folders(groups);
  return preview;
}

// Any earlier plan in the slot is replaced, confirmed or not, and the new one starts unconfirmed.
// The preview is kept inside the stored plan so that confirm can answer the very preview the user
// saw.
PlanPreview store(PendingPlanSlot& slot, const backends::ReviewBackend& backend,
                  uint64_t generation, const std::string& library_root,
                  std::vector<mutate::PlanGroup> groups, PlanScope scope, SkipLedgerDto skipped) {
  // The digest and the preview are both made from groups before groups is moved into the stored
  // plan below.
  std::string digest = plan_digest(groups);
  PlanPreview preview = preview_of(digest, scope, groups, std::move(skipped));
  // generation was read by the caller before the plan was built, so a review that changed during
  // the build fails the next review_unchanged check rather than passing as seen.
  PendingPlan plan{std::move(digest),         library_root, std::move(groups), preview, generation,
                   backend.instance_serial(), false};
  *slot.lock() = std::move(plan);
  return preview;
}

// A plan belongs to the review it was built from: the same back end at the same revision. A
// new scan brings a new back end whose revision may well be equal.
bool review_unchanged(const PendingPlan& plan, const backends::ReviewBackend& backend) {
  // Both must match: the serial tells back ends apart, and the revision tells states of one back
  // end apart.
  return plan.backend_serial == backend.instance_serial() &&
         plan.review_generation == backend.review_revision();
}

enum class Gate { Execute, Copy };

// Checks in order: a plan is stored, it was confirmed, the digests match, the library folder is
// the same, and the review is unchanged. The first three refusals keep the stored plan, so a page
// can retry; a moved library or a changed review discards it.
CommandResult<PlanForRun> run_gate(Gate gate, PendingPlanSlot& slot,
                                   const backends::ReviewBackend& backend, std::string_view digest,
                                   const std::string& selected_root) {
  auto locked = slot.lock();
  std::optional<PendingPlan>& stored = *locked;
  if (!stored) return err(refused(texts::kNoPlanPending));
  if (!stored->confirmed) return err(refused(texts::kNeverConfirmed));
  if (stored->digest != digest)
    return err(refused(gate == Gate::Execute ? texts::kExecuteDigestMismatch
                                             : texts::kCopyDigestMismatch));
  if (!same_library_folder(stored->library_root, selected_root)) {
    std::string message =
        fmt::format(fmt::runtime(gate == Gate::Execute ? texts::kExecuteLibraryMoved
                                                       : texts::kCopyLibraryMoved),
                    utf8_lossy(selected_root), utf8_lossy(stored->library_root));
    stored.reset();
    return err(refused(message));
  }
  if (!review_unchanged(*stored, backend)) {
    stored.reset();
    return err(refused(texts::kChangedAfterConfirm));
  }
  // A copy run gets a copy of the groups, and the plan stays stored and confirmed, so it can be
  // copied again or executed later.
  if (gate == Gate::Copy) return PlanForRun{stored->groups, stored->library_root};
  // Execution moves the groups and root out and empties the slot, so a plan runs at most once; a
  // second execute with the same digest meets kNoPlanPending.
  PlanForRun plan{std::move(stored->groups), std::move(stored->library_root)};
  stored.reset();
  // This runs while the slot's lock is still held, which keeps the order PendingPlanSlot requires:
  // the slot first, the back end after.
  backend.clear_mark_history();
  return plan;
}

}  // namespace

// Equal text answers at once; otherwise the name lists that path_components gives decide.
bool same_library_folder(const std::string& a, const std::string& b) {
  return a == b || path_components(a) == path_components(b);
}

CommandResult<PlanPreview> plan_preview_build(PendingPlanSlot& slot,
                                              const backends::ReviewBackend& backend,
                                              const std::string& library_root) {
  // The revision is read before building, so a change made while the plan is built shows up later
  // as a mismatch.
  const uint64_t generation = backend.review_revision();
  auto groups = backend.build_full_plan();
  // A failed build returns before store, leaving any earlier plan in the slot.
  if (!groups) return err(std::move(groups).error());
  return store(slot, backend, generation, library_root, std::move(groups).value(),
               PlanScope::FullReview, SkipLedgerDto{});
}

CommandResult<PlanPreview> plan_preview_subset_build(PendingPlanSlot& slot,
                                                     const backends::ReviewBackend& backend,
                                                     const std::string& library_root) {
  const uint64_t generation = backend.review_revision();
  auto subset = backend.build_executable_subset();
  if (!subset) return err(std::move(subset).error());
  // An empty subset returns NothingExecutable with the ledger of groups left out, and the slot
  // keeps whatever it held.
  if (subset->groups.empty()) {
    std::string message = nothing_executable_message(subset->ledger);
    return err(CommandError(
        command_error::NothingExecutable{std::move(message), std::move(subset->ledger)}));
  }
  return store(slot, backend, generation, library_root, std::move(subset->groups),
               PlanScope::ExecutableSubset, std::move(subset->ledger));
}

// A digest mismatch refuses but keeps the plan; a changed review discards it. Confirming again
// succeeds and clears the history again.
CommandResult<PlanPreview> confirm_pending_plan(PendingPlanSlot& slot,
                                                const backends::ReviewBackend& backend,
                                                std::string_view digest) {
  auto locked = slot.lock();
  std::optional<PendingPlan>& stored = *locked;
  if (!stored) return err(refused(texts::kNoPreviewToConfirm));
  if (stored->digest != digest) return err(refused(texts::kConfirmDigestMismatch));
  if (!review_unchanged(*stored, backend)) {
    stored.reset();
    return err(refused(texts::kChangedBeforeConfirm));
  }
  stored->confirmed = true;
  // Once confirmed, the marks made before the confirm can no longer be undone.
  backend.clear_mark_history();
  // Answers the preview stored at build time, not a rebuilt one.
  return stored->preview;
}

CommandResult<PlanForRun> take_plan_for_execution(PendingPlanSlot& slot,
                                                  const backends::ReviewBackend& backend,
                                                  std::string_view digest,
                                                  const std::string& selected_root) {
  return run_gate(Gate::Execute, slot, backend, digest, selected_root);
}

CommandResult<PlanForRun> copy_plan_gate(PendingPlanSlot& slot,
                                         const backends::ReviewBackend& backend,
                                         std::string_view digest,
                                         const std::string& selected_root) {
  return run_gate(Gate::Copy, slot, backend, digest, selected_root);
}

// Uses the gate's pass, which records no run as named; it succeeds only when no item is
// indeterminate, and a report that cannot be built is passed on as the error.
Result<void, CommandError> recovery_gate(const std::string& library_root) {
  auto report = recovery_pass_for_gate(library_root);
  if (!report) return err(std::move(report).error());
  if (report->indeterminate == 0) return {};
  // The refusal names what stays unresolved, so that the user knows which files to look for.
  std::vector<std::string> paths;
  paths.reserve(report->unresolved.size());
  for (const UnresolvedFileDto& file : report->unresolved) paths.push_back(file.path);
  std::string named;
  // Names at most kRecoveryPathsShown paths, joined by ", ", and then a count of the rest; e.g. if
  // the limit were 3 with 5 unresolved paths, three are named and kMorePaths is formatted with 2.
  for (std::size_t i = 0; i < paths.size() && i < texts::kRecoveryPathsShown; ++i)
    named += (i == 0 ? "" : ", ") + paths[i];
  if (paths.size() > texts::kRecoveryPathsShown)
    named += fmt::format(texts::kMorePaths, paths.size() - texts::kRecoveryPathsShown);
  // The message names only a few paths, but the error carries the full list.
  return err(CommandError(command_error::RecoveryRequired{
      report->indeterminate, fmt::format(texts::kRecoveryRequired, report->indeterminate, named),
      paths}));
}

}  // namespace quendry::plan
