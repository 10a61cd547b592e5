// What a removal run writes into the journal: its whole plan before the first file is touched,
// then each item's state change; and the paths whose outcome can no longer be known.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/journal/journal_states.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/trash_folder_record.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// One removal as reviewed; integers are stored without conversion.
struct JournalItemRow {
  std::string path;  // as normalize_path_lexically gives it
  std::string content_hash;
  std::optional<std::string> file_id;
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
};

struct JournalGroupRow {
  std::string group_id;
  std::string tier;  // "verified", "high" or "similar"
  std::string survivor_path;
  std::string survivor_reason;
  std::string survivor_hash;
  int64_t member_count = 0;  // the removals plus one
  std::vector<JournalItemRow> items;
};

// Distinct paths in byte order.
using PathSet = std::set<std::string>;

// Records the run, its groups and its items in one immediate transaction on the lease's
// connection and answers the paths that earlier runs left unresolved (indeterminate or
// trashing, with no resolution); items on those paths get no row. On failure nothing is committed.
Result<PathSet, JournalError> journal_plan(const Journal& journal, RunLease& lease,
                                           const std::vector<JournalGroupRow>& groups);

// Moves one item of the journal's run, guarded on its current state being planned or trashing;
// anything but exactly one changed row is TransitionRefused. An absent detail or trash id keeps
// the stored one.
Result<void, JournalError> set_item_state(const Journal& journal, RunLease& lease,
                                          const std::string& group_id, const std::string& path,
                                          JournalItemState target,
                                          const std::optional<std::string>& detail,
                                          const std::optional<std::string>& trash_id);

// Moves a trashing item of the journal's run to trashed, as set_item_state does, and records in
// the same transaction the trash folder the photo went to (see internal/journal_trashes.h), in
// place of the one its call was to use: a later report looks for the photo there, and one not
// there left the trash. Without a folder, the record of the one its call was to use goes: a
// trashed photo's record names the folder it went to, or none.
Result<void, JournalError> set_item_trashed(const Journal& journal, RunLease& lease,
                                            const std::string& group_id, const std::string& path,
                                            const std::string& detail,
                                            const std::optional<std::string>& trash_id,
                                            const std::optional<TrashFolderRecord>& folder);

// Moves a planned item of the journal's run to trashing, as set_item_state does, and records in the
// same transaction the photo's birth time where its file system keeps one (see
// internal/journal_births.h): a later look tells the photo by it from a file that was given its
// inode number once the photo's was freed; and the trash folder its call will use, where that
// folder is made already (see internal/journal_trashes.h): a later look that finds the photo
// nowhere else and that folder without it knows the call's trash no longer holds it. Without
// either, only the state changes.
Result<void, JournalError> set_item_trashing(const Journal& journal, RunLease& lease,
                                             const std::string& group_id, const std::string& path,
                                             std::optional<int64_t> birth_ns,
                                             const std::optional<TrashFolderRecord>& trash);

// The paths of every run whose items are indeterminate or trashing and not resolved, read on the
// journal's own connection (no lease needed).
Result<PathSet, JournalError> unresolved_paths(Journal& journal);

// An item a run moved to the trash, as the journal recorded it, with the photo's identity as
// reviewed (a move to the trash keeps it: the same inode, size and time), its content hash and its
// birth time where one was recorded.
struct TrashedItem {
  std::string run_id;
  std::string group_id;
  std::string path;
  std::string detail;
  std::optional<std::string> file_id;
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::string content_hash;
  std::optional<int64_t> birth_ns;
  // The trash folder its run recorded it went to; for a photo a recovery pass moved to trashed,
  // the one it was found in, or the one its call was to use. None where none was recorded: a
  // journal written before the record, a run killed before its call's trash folder was made.
  std::optional<TrashFolderRecord> trash;
  bool operator==(const TrashedItem&) const = default;
};

// The trashed items of the given runs in (run_id, group_id, path) order, read on the journal's own
// connection.
Result<std::vector<TrashedItem>, JournalError> trashed_items_of_runs(
    Journal& journal, const std::set<std::string>& run_ids);

}  // namespace quendry::mutate
