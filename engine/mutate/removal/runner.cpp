// The removal runner: set-up, the per-removal check table, the journaled trash call.
#include "engine/mutate/removal/runner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/internal/not_found.h"
#include "engine/mutate/internal/runner_texts.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_run_ends.h"
#include "engine/mutate/journal/journal_run_places.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/path_normalize.h"
#include "engine/mutate/removal/revalidate.h"
#include "engine/mutate/removal/validate_plan.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trash.h"

namespace quendry::mutate {
namespace {

namespace cp = crash_point;

bool exists_nofollow(const std::string& path) {
  return sys::lstat(path).ok();
}

bool same_components(const std::string& a, const std::string& b) {
  return (a.rfind('/', 0) == 0) == (b.rfind('/', 0) == 0) &&
         path_components(a) == path_components(b);
}

// The folder the plan's path names as its parent ("" when it has none).
std::string parent_text(const std::string& path) {
  return std::string(cut_at_last_slash(path).folder);
}

// A check's refusal, whether it is journaled (the unresolved-item check is not), and whether a
// file the review knew changed since review.
struct Refusal {
  std::string text;
  bool journaled = true;
  bool changed_since_review = false;
};

Refusal changed_refusal(std::string text) {
  return Refusal{std::move(text), true, true};
}

// The checks of one removal, in order; nothing when all pass.
std::optional<Refusal> first_refusal(const PlanGroup& group, const PlanRemoval& removal,
                                     const std::string& key, bool abandoned,
                                     const CancelToken& cancel, bool& cancelled,
                                     const PathSet& unresolved) {
  if (abandoned) return Refusal{texts::kAbandoned};
  if (cancel && cancel->load()) {
    cancelled = true;
    return Refusal{texts::kCancelled};
  }
  if (unresolved.count(key) != 0) return Refusal{texts::kUnresolved, false};
  if (!removal.decided_by_human && group.tier != PlanTier::verified)
    return Refusal{fmt::format(texts::kTierNotAuto, plan_tier_text(group.tier))};

  bool this_exists = exists_nofollow(removal.path);
  int existing = exists_nofollow(group.survivor.path) ? 1 : 0;
  for (const PlanRemoval& r : group.removals) existing += exists_nofollow(r.path) ? 1 : 0;
  // Either way a file the review knew is gone: the survivor (which a run never moves), or this
  // photo, which the run has not reached before.
  if ((this_exists && existing == 1) || (!this_exists && existing == 0))
    return changed_refusal(texts::kLastSurvivor);

  auto first = sys::lstat(removal.path);
  if (!first) {
    if (detail::is_not_found(first.error().code)) return changed_refusal(texts::kNoLongerExists);
    return Refusal{fmt::format(texts::kCannotStat, first.error().text())};
  }
  if (S_ISLNK(first->st_mode)) return changed_refusal(texts::kIsSymlink);
  if (S_ISDIR(first->st_mode)) return changed_refusal(texts::kIsDirectory);

  // The link count from a descriptor on the name itself; nothing is read, nothing blocks.
  auto fd = sys::open(removal.path, O_PATH | O_NOFOLLOW);
  auto held = fd ? sys::fstat(fd->get()) : Result<struct stat, OsError>(err(fd.error()));
  if (!held) return Refusal{fmt::format(texts::kHardLinks, texts::kUndeterminableCount)};
  if (held->st_nlink > 1) return Refusal{fmt::format(texts::kHardLinks, held->st_nlink)};

  auto live = sys::lstat(removal.path);
  if (!live) return Refusal{fmt::format(texts::kNoLiveIdentity, live.error().text())};
  const auto live_mtime = static_cast<uint64_t>(mtime_ns_of(*live));
  const std::optional<std::string> live_id = stable_file_id(removal.path);
  const auto live_size = static_cast<uint64_t>(live->st_size);
  if (live_size != removal.size_bytes)
    return changed_refusal(fmt::format(texts::kSizeChanged, removal.size_bytes, live_size));
  if (live_mtime != removal.mtime_ns) return changed_refusal(texts::kMtimeChanged);
  if (!live_id) return Refusal{texts::kNoStableId};
  if (*live_id != removal.file_id) return changed_refusal(texts::kIdChanged);

  if (auto failure = revalidation_failure(group.survivor))
    return Refusal{fmt::format(texts::kSurvivorFailed, group.survivor.path, failure->reason), true,
                   failure->changed_since_review};
  auto digest = sha256_file(removal.path);
  if (!digest) return Refusal{fmt::format(texts::kCannotHash, digest.error().text())};
  if (*digest != removal.content_hash) return changed_refusal(texts::kContentChanged);
  return std::nullopt;
}

// The photo's birth time, read from the very file its checks just proved to be the reviewed one
// (the name opened once, and its id the reviewed id); none where the file system keeps none.
std::optional<int64_t> birth_of_reviewed(const PlanRemoval& removal) {
  auto fd = sys::open(removal.path, O_PATH | O_NOFOLLOW);
  if (!fd) return std::nullopt;
  auto st = sys::fstat(fd->get());
  if (!st || !stored_id_names(removal.file_id, file_id_text(*st, removal.path), *st))
    return std::nullopt;
  return birth_ns_of(fd->get(), "", st->st_ino);
}

// The trash folder the call will use for the photo at `path`, with its file id, resolved now, just
// before the call: where the photo's folder is mounted can change between two photos. None where
// that folder is not made yet (the call makes it), or cannot be opened or identified: the photo is
// then looked for as before runs recorded it.
std::optional<TrashFolderRecord> trash_the_call_will_use(const std::string& path) {
  auto dir = trash_dir_for_folder(parent_text(path));
  if (!dir) return std::nullopt;
  auto opened = sys::open(*dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!opened) return std::nullopt;
  auto id = file_id_of_fd(opened->get());
  if (!id) return std::nullopt;
  return TrashFolderRecord{std::move(dir).value(), std::move(id).value()};
}

// The run's state between set-up and the end.
class Run {
 public:
  Run(const Journal& journal, RunLease& lease, const PointHook& hook)
      : journal_(journal), lease_(lease), hook_(hook) {}

  // A journaled terminal state between its two crash points.
  Result<void, JournalError> record(std::string_view before, std::string_view after,
                                    const std::string& group_id, const std::string& key,
                                    JournalItemState state, const std::string& detail,
                                    const std::optional<std::string>& trash_id = std::nullopt) {
    hook_(before);
    QUENDRY_TRY(set_item_state(journal_, lease_, group_id, key, state, detail, trash_id));
    hook_(after);
    return {};
  }

  // The photo's arrival in the trash, between its two crash points, with the trash folder it went
  // to: a later report looks for it there, and one that finds that folder without the photo knows
  // it left the trash.
  Result<void, JournalError> record_trashed(const std::string& group_id, const std::string& key,
                                            const std::string& detail,
                                            const std::string& trash_dir) {
    hook_(cp::kAfterOsTrashBeforeRecord);
    QUENDRY_TRY(
        set_item_trashed(journal_, lease_, group_id, key, detail, detail, trash_folder(trash_dir)));
    hook_(cp::kAfterTrashedRecorded);
    return {};
  }

  // The intent, with the photo's birth time: a later look tells the photo by it from a file that
  // was given its inode number; and with the trash its call will use: a later look that finds the
  // photo in no other place, and that trash without it, knows the call's trash no longer holds it.
  Result<void, JournalError> mark_trashing(const std::string& group_id, const std::string& key,
                                           std::optional<int64_t> birth_ns,
                                           const std::optional<TrashFolderRecord>& trash) {
    return set_item_trashing(journal_, lease_, group_id, key, birth_ns, trash);
  }

  const PointHook& hook() const { return hook_; }

 private:
  // The trash folder's record, its id read once a run: every photo of a folder goes to one trash.
  // None where the id cannot be read: the photo is then looked for as before runs recorded it.
  std::optional<TrashFolderRecord> trash_folder(const std::string& dir) {
    auto it = trash_ids_.find(dir);
    if (it == trash_ids_.end()) {
      auto id = file_id_of_path(dir);
      it = trash_ids_.emplace(dir, id ? std::optional<std::string>(*id) : std::nullopt).first;
    }
    if (!it->second) return std::nullopt;
    return TrashFolderRecord{dir, *it->second};
  }

  const Journal& journal_;
  RunLease& lease_;
  const PointHook& hook_;
  std::map<std::string, std::optional<std::string>> trash_ids_;  // by trash folder path
};

// What was gathered before a journal failure stopped the run: one line each on standard error.
void report_stopped(const std::vector<RunOutcome>& outcomes, const JournalError& error) {
  const std::string why = error.text();
  for (const RunOutcome& o : outcomes)
    std::fputs(fmt::format(texts::kStoppedOutcomeLine, why, run_outcome_kind_text(o.kind), o.path,
                           o.group_id, o.detail)
                   .c_str(),
               stderr);
}

RunReport finish(std::vector<RunOutcome> outcomes, bool cancelled) {
  RunReport report;
  report.cancelled = cancelled;
  for (const RunOutcome& o : outcomes) {
    if (o.kind == RunOutcomeKind::trashed) ++report.trashed;
    if (o.kind == RunOutcomeKind::skipped) ++report.skipped;
    if (o.kind == RunOutcomeKind::failed) ++report.failed;
  }
  report.outcomes = std::move(outcomes);
  return report;
}

// The loop over every removal of the plan. A journal error of a terminal transition stops it.
Result<RunReport, JournalError> run_loop(const std::vector<PlanGroup>& plan, Run& run,
                                         const PathSet& unresolved, const CancelToken& cancel,
                                         const TrashBackend& backend,
                                         const std::string& library_root,
                                         std::vector<RunOutcome>& outcomes) {
  bool cancelled = false;
  for (const PlanGroup& group : plan) {
    bool abandoned = false;
    for (const PlanRemoval& removal : group.removals) {
      const std::string key = normalize_path_lexically(removal.path);
      const std::string& gid = group.group_id;
      if (auto refusal =
              first_refusal(group, removal, key, abandoned, cancel, cancelled, unresolved)) {
        // Each outcome is gathered before its journal write, so that a write that stops the
        // run still leaves it in what goes to standard error.
        record_outcome(outcomes, gid, removal.path, RunOutcomeKind::skipped, refusal->text,
                       refusal->changed_since_review);
        if (refusal->journaled)
          QUENDRY_TRY(run.record(cp::kBeforeSkippedState, cp::kAfterSkippedState, gid, key,
                                 JournalItemState::Skipped, refusal->text));
        continue;
      }

      const std::optional<int64_t> birth = birth_of_reviewed(removal);
      const std::optional<TrashFolderRecord> trash = trash_the_call_will_use(removal.path);
      run.hook()(cp::kBeforeTrashingState);
      if (auto intent = run.mark_trashing(gid, key, birth, trash); !intent) {
        // The one journal failure that does not stop the run: the file is not touched.
        record_outcome(outcomes, gid, removal.path, RunOutcomeKind::skipped,
                       fmt::format(texts::kIntentNotRecorded, intent.error().text()));
        continue;
      }
      run.hook()(cp::kAfterTrashingState);

      std::optional<RunRefusal> binding = check_not_survivor(removal.reviewed(), group.survivor);
      binding = check_target_inside_library(binding, removal.path, library_root);
      if (binding) {
        record_outcome(outcomes, gid, removal.path, RunOutcomeKind::skipped, binding->text,
                       binding->changed_since_review);
        QUENDRY_TRY(run.record(cp::kBeforeBindingSkipState, cp::kAfterBindingSkipState, gid, key,
                               JournalItemState::Skipped, binding->text));
        continue;
      }

      auto moved = backend(removal.path);
      if (moved) {
        const std::string d = fmt::format(texts::kTrashedFrom, parent_text(removal.path));
        // If this record fails the photo is already in the trash and its row stays trashing;
        // the next recovery pass makes it indeterminate. Its outcome is what the user must see.
        record_outcome(outcomes, gid, removal.path, RunOutcomeKind::trashed, d);
        if (!moved->listed_by_desktop) outcomes.back().unlisted_trash_folder = moved->trash_dir;
        QUENDRY_TRY(run.record_trashed(gid, key, d, moved->trash_dir));
      } else {
        abandoned = true;
        const std::string d = fmt::format(texts::kTrashCallFailed, moved.error());
        record_outcome(outcomes, gid, removal.path, RunOutcomeKind::failed, d);
        QUENDRY_TRY(run.record(cp::kBeforeFailedState, cp::kAfterFailedState, gid, key,
                               JournalItemState::Failed, d));
      }
    }
  }
  return finish(std::move(outcomes), cancelled);
}

}  // namespace

TrashBackend::TrashBackend(Fn fn) : fn_(std::make_shared<const Fn>(std::move(fn))) {}

std::string_view run_outcome_kind_text(RunOutcomeKind kind) {
  switch (kind) {
    case RunOutcomeKind::trashed:
      return "trashed";
    case RunOutcomeKind::skipped:
      return "skipped";
    case RunOutcomeKind::failed:
      return "failed";
  }
  return "failed";
}

void record_outcome(std::vector<RunOutcome>& outcomes, const std::string& group_id,
                    const std::string& path, RunOutcomeKind kind, std::string detail,
                    bool changed_since_review) {
  outcomes.push_back(RunOutcome{kind, std::move(detail), group_id, path, changed_since_review});
}

std::vector<JournalItemRow> map_removals_for_journal(const std::vector<PlanRemoval>& removals) {
  std::vector<JournalItemRow> rows;
  rows.reserve(removals.size());
  for (const PlanRemoval& r : removals)
    rows.push_back(JournalItemRow{normalize_path_lexically(r.path), r.content_hash, r.file_id,
                                  static_cast<int64_t>(r.size_bytes),
                                  static_cast<int64_t>(r.mtime_ns)});
  return rows;
}

std::vector<JournalGroupRow> map_plan_paths(const std::vector<PlanGroup>& plan) {
  std::vector<JournalGroupRow> rows;
  rows.reserve(plan.size());
  for (const PlanGroup& g : plan)
    rows.push_back(JournalGroupRow{
        g.group_id, std::string(plan_tier_text(g.tier)), normalize_path_lexically(g.survivor.path),
        g.survivor_reason, g.survivor.content_hash, static_cast<int64_t>(g.removals.size()) + 1,
        map_removals_for_journal(g.removals)});
  return rows;
}

std::optional<RunRefusal> check_not_survivor(const ReviewedFile& removal,
                                             const ReviewedFile& survivor) {
  const std::optional<std::string> removal_id = stable_file_id(removal.path);
  if (!removal_id) return RunRefusal{fmt::format(texts::kTargetNoIdentity, removal.path)};
  const std::optional<std::string> survivor_id = stable_file_id(survivor.path);
  if (!survivor_id) return RunRefusal{fmt::format(texts::kSurvivorUnreadable, survivor.path)};
  if (*removal_id == *survivor_id)
    return RunRefusal{fmt::format(texts::kSameAsSurvivor, removal.path, survivor.path, *removal_id),
                      true};
  if (*removal_id != removal.file_id) return RunRefusal{texts::kTargetChanged, true};
  if (*survivor_id != survivor.file_id)
    return RunRefusal{fmt::format(texts::kSurvivorChanged, survivor.path), true};
  return std::nullopt;
}

std::optional<RunRefusal> check_target_inside_library(const std::optional<RunRefusal>& earlier,
                                                      const std::string& target,
                                                      const std::string& library_root) {
  if (earlier) return earlier;
  auto resolved = canonical_path(target);
  if (!resolved)
    return RunRefusal{fmt::format(texts::kTargetUnresolvable, target, resolved.error().text())};
  // A folder on the way was replaced since review (by a link out of the library, say).
  if (!path_at_or_below(*resolved, library_root))
    return RunRefusal{fmt::format(texts::kTargetOutside, target, *resolved, library_root), true};
  return std::nullopt;
}

Result<RunReport, MutateError> run_plan_in_resolved_root(
    const std::vector<PlanGroup>& plan, const std::string& anchor_path, const std::string& run_id,
    const CancelToken& cancel, const PointHook& hook, const TrashBackend& backend,
    const std::string& library_root) {
  QUENDRY_TRY(validate_plan(plan));
  // Declared before the journal so that the journal closes first and the lease is released last.
  QUENDRY_TRY_ASSIGN(RunLease lease, acquire_run_lease(anchor_path));
  auto journal = open_journal(anchor_path, run_id);
  if (!journal) return err(MutateError(std::move(journal).error()));
  auto unresolved = journal_plan(*journal, lease, map_plan_paths(plan));
  if (!unresolved) return err(MutateError(std::move(unresolved).error()));
  hook(cp::kAfterPlanJournalled);
  // Where the library is, before any file is touched: a disk that comes back at another mount
  // point is then recovered where it is.
  const std::optional<std::string> root_id = stable_file_id(library_root);
  if (!root_id)
    return err(MutateError::UntrustedLockDir{
        library_root, "the library directory has no stable identity on this filesystem"});
  if (auto placed = record_run_place(*journal, lease, library_root, *root_id); !placed)
    return err(MutateError(MutateError::Journal{std::move(placed).error(), 0}));

  Run run(*journal, lease, hook);
  std::vector<RunOutcome> outcomes;
  auto report = run_loop(plan, run, *unresolved, cancel, backend, library_root, outcomes);
  if (!report) {
    report_stopped(outcomes, report.error());
    uint64_t trashed = 0;
    for (const RunOutcome& o : outcomes) trashed += o.kind == RunOutcomeKind::trashed ? 1 : 0;
    return err(MutateError(MutateError::Journal{std::move(report).error(), trashed}));
  }
  // The report goes to the caller now: the record says so, and a run without it is named by the
  // next recovery report. A record that cannot be written costs the person nothing but that
  // second mention, so the report still goes back.
  hook(cp::kBeforeRunEndRecorded);
  if (auto ended = record_run_end(*journal, lease); !ended)
    std::fputs(fmt::format(texts::kRunEndNotRecorded, ended.error().text()).c_str(), stderr);
  hook(cp::kAfterRunEndRecorded);
  return std::move(report).value();
}

Result<RunReport, MutateError> run_removal_plan(const std::vector<PlanGroup>& plan,
                                                const std::string& anchor_path,
                                                const std::string& reviewed_root,
                                                const std::string& run_id,
                                                const CancelToken& cancel, const PointHook& hook,
                                                const TrashBackend& backend) {
  auto resolved = canonical_path(reviewed_root);
  if (!resolved)
    return err(MutateError::UnsafePlan{
        fmt::format(texts::kRootUnresolvable, reviewed_root, resolved.error().text())});
  if (!same_components(*resolved, reviewed_root))
    return err(MutateError::UnsafePlan{fmt::format(texts::kRootMoved, reviewed_root, *resolved)});
  return run_plan_in_resolved_root(plan, anchor_path, run_id, cancel, hook, backend, *resolved);
}

}  // namespace quendry::mutate
