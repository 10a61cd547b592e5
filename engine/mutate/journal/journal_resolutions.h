// Items whose outcome a recovery pass could not know, and how they stop blocking the library: a
// later pass finds the photo on disk, or the person says they checked it. A resolution is a row
// beside the item, never a change of the item's state: the journal keeps what happened and adds
// how it was settled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/journal/journal_states.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/fault_points.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// Who or what resolved an item, stored in `resolutions.resolved_by`.
enum class ResolvedBy { Person, FoundAtName, FoundInTrash, FoundUnderSafetyLink };

// "person", "found_at_name", "found_in_trash", "found_under_safety_link" (the photo's only name
// was its safety link, and it was given a name of its own beside the file that has its name).
std::string_view resolved_by_text(ResolvedBy by);
std::optional<ResolvedBy> parse_resolved_by(std::string_view text);

// The table, made when missing by the first write that needs it; journals written before it
// existed open and read unchanged (no resolution means none was recorded).
extern const char* const kResolutionsSchema;

// One resolution written.
struct ResolutionRow {
  std::string run_id;
  std::string group_id;
  std::string path;
  ResolvedBy by = ResolvedBy::Person;
  std::string detail;
  // FoundInTrash: the trash entry that holds the photo, as this look found it; else empty.
  std::string trash_entry = std::string();
  bool operator==(const ResolutionRow&) const = default;
};

// An item still unresolved: indeterminate (or trashing, while a run is in flight) with no
// resolution, with the photo as reviewed (its birth time where one was recorded) and the detail
// its journal row holds.
struct UnresolvedItem {
  std::string run_id;
  std::string group_id;
  std::string path;
  JournalItemState state = JournalItemState::Indeterminate;
  std::optional<std::string> file_id;
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::string detail;
  std::string content_hash;
  std::optional<int64_t> birth_ns;
};

// Every unresolved item of every run, in (run_id, group_id, path) order, on the journal's own
// connection (no lease needed).
Result<std::vector<UnresolvedItem>, JournalError> unresolved_items(Journal& journal);

// Says nothing of looking for the photo: the recovery report looks once more before recording the
// word (a photo found then is recorded as found instead), but this call itself does not.
inline constexpr std::string_view kCheckedByPersonText =
    "you checked this file and told Quendry Photo Cleaner to stop treating it as unresolved; "
    "nothing was moved";

// Records, in one immediate transaction on the lease's connection, that the person checked each
// given path: every unresolved item on it gets a resolution, and the safety links that are second
// names of the file now at the path are removed first. Paths that are not unresolved are
// ignored. Answers the resolutions written, in (run_id, group_id, path) order. The hook is
// called around each insert; a failure or a kill before the commit records nothing.
Result<std::vector<ResolutionRow>, JournalError> resolve_checked_by_person(
    const Journal& journal, RunLease& lease, const std::vector<std::string>& paths,
    const PointHook& hook);

}  // namespace quendry::mutate
