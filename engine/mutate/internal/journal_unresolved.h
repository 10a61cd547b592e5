// Internal to the journal modules: which item rows are unresolved. An item is unresolved while it
// is indeterminate (or trashing) and no resolution row stands beside it; a journal written before
// the resolutions table existed has none.
#pragma once

#include <vector>

#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/removal/settle.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate::detail {

// Whether the journal has its resolutions table yet.
Result<bool, sqlite::Failure> has_resolutions_table(const sqlite::Connection& db);

// The WHERE clause of an unresolved row `i` of `items`, with and without the table.
inline constexpr const char* kUnresolvedWhere =
    "i.state IN ('indeterminate','trashing') AND NOT EXISTS (SELECT 1 FROM resolutions r "
    "WHERE r.run_id = i.run_id AND r.group_id = i.group_id AND r.path = i.path)";
inline constexpr const char* kUnresolvedWhereNoTable = "i.state IN ('indeterminate','trashing')";

inline const char* unresolved_where(bool with_table) {
  return with_table ? kUnresolvedWhere : kUnresolvedWhereNoTable;
}

// The photo of an unresolved item, as the look at the disk takes it.
inline RecordedPhoto recorded_photo_of(const UnresolvedItem& item) {
  return {item.path,     item.file_id,      item.size_bytes,
          item.mtime_ns, item.content_hash, item.birth_ns};
}

// Every unresolved item of the journal's own runs (not of the runs it sets aside as elsewhere),
// read on `db`, one of its connections, in (run_id, group_id, path) order.
Result<std::vector<UnresolvedItem>, sqlite::Failure> read_unresolved_items(
    const Journal& journal, const sqlite::Connection& db);

// One resolution row, the table made first when missing; a row already there for the item is
// kept.
Result<void, sqlite::Failure> insert_resolution(sqlite::Connection& db, const ResolutionRow& row);

}  // namespace quendry::mutate::detail
