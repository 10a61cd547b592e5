// Resolving what an interrupted run left in a non-terminal state: planned items were never
// touched (skipped); trashing items are settled from what the disk shows (trashed, or skipped
// when the photo has its own name), and only those the disk cannot account for become
// indeterminate, for good.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/journal/journal_states.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/plan.h"
#include "engine/mutate/removal/settle.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

inline constexpr std::string_view kRecoveredIndeterminateText =
    "crashed while the OS trash call was in flight; outcome unknowable — resolve by inspecting "
    "the Trash. Never retried automatically.";
inline constexpr std::string_view kRecoveredSkippedText =
    "interrupted before any filesystem call; nothing was touched";

// One item a recovery pass resolved.
struct RecoveredRow {
  std::string run_id;
  std::string group_id;
  std::string path;
  std::string detail;
  JournalItemState was = JournalItemState::Planned;
  JournalItemState now = JournalItemState::Skipped;
  // Skipped: the path of the name the photo was given beside another file that holds its own.
  std::optional<std::string> new_name = std::nullopt;
  bool operator==(const RecoveredRow&) const = default;
};

// Resolves the non-terminal items of every run in one immediate transaction on the lease's
// connection, in (run_id, group_id, path) order, calling the hook around each change. Any
// failure rolls the whole pass back: no row changes (what was mended on disk for a trashing item
// stays mended; the next pass finds it so).
// `look` is the pass's view of the disk (see DiskLook); without one, a look of its own.
Result<std::vector<RecoveredRow>, JournalError> recover_interrupted(const Journal& journal,
                                                                    RunLease& lease,
                                                                    const PointHook& hook,
                                                                    DiskLook& look);
Result<std::vector<RecoveredRow>, JournalError> recover_interrupted(const Journal& journal,
                                                                    RunLease& lease,
                                                                    const PointHook& hook);

// recover_interrupted with a hook that ignores every point.
Result<std::vector<RecoveredRow>, JournalError> run_recovery(const Journal& journal,
                                                             RunLease& lease, DiskLook& look);
Result<std::vector<RecoveredRow>, JournalError> run_recovery(const Journal& journal,
                                                             RunLease& lease);

// An item the disk still cannot account for, with what this look found (when the photo was
// nowhere, that is said as such; the item's own detail keeps the text it was written with).
struct StillUnresolved {
  std::string run_id;
  std::string group_id;
  std::string path;
  std::string reason;
  bool operator==(const StillUnresolved&) const = default;
};

// What a second look at the unresolved items found.
struct Recheck {
  std::vector<ResolutionRow> found;  // the photo is on disk again: recorded as resolved
  std::vector<StillUnresolved> unresolved;
};

// Looks again, with the same checks and mending as the first settling, for every indeterminate
// item that has no resolution, and records a resolution for each photo now found with its
// recorded identity: at its own name, in a trash this user owns, or given a name of its own from
// its safety link. The item rows keep their states. One immediate transaction on the lease's
// connection, with the hook around each resolution; any failure records nothing.
Result<Recheck, JournalError> recheck_unresolved(const Journal& journal, RunLease& lease,
                                                 const PointHook& hook, DiskLook& look);
Result<Recheck, JournalError> recheck_unresolved(const Journal& journal, RunLease& lease,
                                                 const PointHook& hook);

}  // namespace quendry::mutate
