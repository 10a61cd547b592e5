// Resolutions of unresolved journal items: the table, the reads, and the person's word.
#include "engine/mutate/journal/journal_resolutions.h"

#include <array>
#include <set>
#include <utility>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/internal/journal_births.h"
#include "engine/mutate/internal/journal_unresolved.h"
#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/removal/settle.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {

// CREATE TABLE IF NOT EXISTS lets insert_resolution run this before every insert at no cost. The
// primary key on (run_id, group_id, path) allows at most one resolution per item, and STRICT makes
// SQLite reject values of the wrong column type.
const char* const kResolutionsSchema = R"(
CREATE TABLE IF NOT EXISTS resolutions (
  run_id      TEXT NOT NULL,
  group_id    TEXT NOT NULL,
  path        TEXT NOT NULL,
  resolved_by TEXT NOT NULL,
  detail      TEXT NOT NULL,
  resolved_at TEXT NOT NULL,
  PRIMARY KEY (run_id, group_id, path)
) STRICT;
)";

namespace {

// Indexed by the ResolvedBy enumerator's value, so the order here must match the enum's
// declaration order: Person is 0, FoundAtName 1, FoundInTrash 2, FoundUnderSafetyLink 3.
// Reordering either one changes the text stored for old and new resolutions alike.
constexpr std::array<std::string_view, 4> kResolvedByTexts = {
    "person", "found_at_name", "found_in_trash", "found_under_safety_link"};

// The column order must match read_unresolved_items' reads: 7 is the detail, with NULL turned into
// an empty string; 8 is content_hash; 9 is the birth column. The flags keep the SQL from naming
// tables an older journal does not have.
std::string select_unresolved_sql(bool with_table, bool with_births) {
  return std::string(
             "SELECT i.run_id, i.group_id, i.path, i.state, i.file_id, i.size_bytes, "
             "i.mtime_ns, COALESCE(i.detail, ''), i.content_hash, ") +
         detail::item_birth_column(with_births) + " FROM items i WHERE " +
         detail::unresolved_where(with_table) + " ORDER BY i.run_id, i.group_id, i.path";
}

}  // namespace

namespace detail {

Result<bool, sqlite::Failure> has_resolutions_table(const sqlite::Connection& db) {
  return detail::has_table(db, "resolutions");
}

// An unknown state text fails the whole read with SQLITE_MISMATCH instead of dropping that one
// row.
Result<std::vector<UnresolvedItem>, sqlite::Failure> read_unresolved_items(
    const Journal& journal, const sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(bool with_table, has_resolutions_table(db));
  QUENDRY_TRY_ASSIGN(bool with_births, has_item_births_table(db));
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(
                                               db, select_unresolved_sql(with_table, with_births)));
  std::vector<UnresolvedItem> out;
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    const std::string state_text = st.column_text(3);
    auto state = parse_item_state(state_text);
    if (!state)
      return err(sqlite::Failure{SQLITE_MISMATCH, "unknown item state '" + state_text + "'"});
    out.push_back(
        {st.column_text(0), st.column_text(1), st.column_text(2), *state,
         st.column_is_null(4) ? std::nullopt : std::optional<std::string>(st.column_text(4)),
         st.column_int64(5), st.column_int64(6), st.column_text(7), st.column_text(8),
         st.column_is_null(9) ? std::nullopt : std::optional<int64_t>(st.column_int64(9))});
  }
  drop_runs_elsewhere(journal, out);
  return out;
}

// INSERT OR IGNORE: a second resolution for the same (run, group, path) is dropped without error,
// and the first keeps its resolved_by, detail and time. resolved_at is set by SQLite's
// datetime('now'), which is UTC. The row's trash_entry has no column and is not stored.
Result<void, sqlite::Failure> insert_resolution(sqlite::Connection& db, const ResolutionRow& row) {
  // Journals written before resolutions were kept get the table with their first one.
  QUENDRY_TRY(db.exec(kResolutionsSchema));
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(
          db,
          "INSERT OR IGNORE INTO resolutions (run_id, group_id, path, resolved_by, detail, "
          "resolved_at) VALUES (?1, ?2, ?3, ?4, ?5, datetime('now'))"));
  QUENDRY_TRY(st.bind_text(1, row.run_id));
  QUENDRY_TRY(st.bind_text(2, row.group_id));
  QUENDRY_TRY(st.bind_text(3, row.path));
  QUENDRY_TRY(st.bind_text(4, resolved_by_text(row.by)));
  QUENDRY_TRY(st.bind_text(5, row.detail));
  QUENDRY_TRY(st.step());
  return {};
}

}  // namespace detail

// The enum value is the array index. For example, FoundInTrash is 2, which gives "found_in_trash".
std::string_view resolved_by_text(ResolvedBy by) {
  return kResolvedByTexts[static_cast<size_t>(by)];
}

// Linear scan over the four texts, the inverse of resolved_by_text. Any other text, including one
// that differs only in case, gives nullopt.
std::optional<ResolvedBy> parse_resolved_by(std::string_view text) {
  for (size_t i = 0; i < kResolvedByTexts.size(); ++i)
    if (kResolvedByTexts[i] == text) return static_cast<ResolvedBy>(i);
  return std::nullopt;
}

// Reads on the journal's own connection with no transaction and no lease check, turning a SQLite
// failure into a JournalError.
Result<std::vector<UnresolvedItem>, JournalError> unresolved_items(Journal& journal) {
  auto items = detail::read_unresolved_items(journal, journal.connection());
  if (!items) return err(std::move(items).error());
  return std::move(*items);
}

// The lease is checked before anything else. The unresolved items are read inside the same
// immediate transaction that writes their resolutions, so no other writer can resolve or add items
// in between.
Result<std::vector<ResolutionRow>, JournalError> resolve_checked_by_person(
    const Journal& journal, RunLease& lease, const std::vector<std::string>& paths,
    const PointHook& hook) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  QUENDRY_TRY_ASSIGN(auto unresolved, detail::read_unresolved_items(journal, db));
  // Duplicate paths collapse into one entry. A path that is not unresolved matches no item and is
  // ignored.
  const std::set<std::string> wanted(paths.begin(), paths.end());
  std::vector<ResolutionRow> written;
  // One view of the disk is shared by every item in this call.
  DiskLook look;
  for (const UnresolvedItem& item : unresolved) {
    // The page names a path by its text; one that is not UTF-8 comes back in its shown form.
    if (wanted.count(item.path) == 0 && wanted.count(utf8_lossy(item.path)) == 0) continue;
    ResolutionRow row{item.run_id, item.group_id, item.path, ResolvedBy::Person,
                      std::string(kCheckedByPersonText)};
    // The item is settled: a safety link that is a second name of the file at the photo's name
    // goes (a kill before the commit loses nothing by it, the file keeps its name).
    (void)remove_second_names(detail::recorded_photo_of(item), look);
    // The disk change above has already happened when this hook runs, so a kill here leaves the
    // links removed but no resolution recorded.
    hook(crash_point::kBeforeResolutionRecorded);
    QUENDRY_TRY(detail::insert_resolution(db, row));
    hook(crash_point::kAfterResolutionRecorded);
    written.push_back(std::move(row));
  }
  // Nothing is recorded until every insert has succeeded; an early return drops the transaction
  // uncommitted.
  QUENDRY_TRY(txn.commit());
  return written;
}

}  // namespace quendry::mutate
