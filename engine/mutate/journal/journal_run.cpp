// Journal records of a removal run.
#include "engine/mutate/journal/journal_run.h"

#include <utility>

#include "engine/mutate/internal/journal_births.h"
#include "engine/mutate/internal/journal_trashes.h"
#include "engine/mutate/internal/journal_unresolved.h"
#include "engine/mutate/internal/journal_write.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

namespace detail {

// Created on demand by set_item_trashing only when a birth time is given. Readers check
// has_item_births_table and pick item_birth_column to match, so journals without this table still
// read.
const char* const kItemBirthsSchema = R"(
CREATE TABLE IF NOT EXISTS item_births (
  run_id   TEXT NOT NULL,
  group_id TEXT NOT NULL,
  path     TEXT NOT NULL,
  birth_ns INTEGER NOT NULL,
  PRIMARY KEY (run_id, group_id, path)
) STRICT;
)";

Result<bool, sqlite::Failure> has_item_births_table(const sqlite::Connection& db) {
  return detail::has_table(db, "item_births");
}

// Holds one trash folder per item, keyed like items. Both columns are NOT NULL, so an item with no
// recorded folder is one with no row here.
const char* const kItemTrashesSchema = R"(
CREATE TABLE IF NOT EXISTS item_trashes (
  run_id       TEXT NOT NULL,
  group_id     TEXT NOT NULL,
  path         TEXT NOT NULL,
  trash_dir    TEXT NOT NULL,
  trash_dir_id TEXT NOT NULL,
  PRIMARY KEY (run_id, group_id, path)
) STRICT;
)";

Result<bool, sqlite::Failure> has_item_trashes_table(const sqlite::Connection& db) {
  return detail::has_table(db, "item_trashes");
}

// Gives an empty optional both when the table does not exist and when the item has no row. Only a
// SQLite failure is an error.
Result<std::optional<TrashFolderRecord>, sqlite::Failure> read_item_trash(
    const sqlite::Connection& db, const std::string& run_id, const std::string& group_id,
    const std::string& path) {
  QUENDRY_TRY_ASSIGN(bool with_table, has_item_trashes_table(db));
  if (!with_table) return std::optional<TrashFolderRecord>();
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(db,
                                 "SELECT trash_dir, trash_dir_id FROM item_trashes "
                                 "WHERE run_id = ?1 AND group_id = ?2 AND path = ?3"));
  QUENDRY_TRY(st.bind_text(1, run_id));
  QUENDRY_TRY(st.bind_text(2, group_id));
  QUENDRY_TRY(st.bind_text(3, path));
  QUENDRY_TRY_ASSIGN(bool row, st.step());
  if (!row) return std::optional<TrashFolderRecord>();
  return std::optional<TrashFolderRecord>(TrashFolderRecord{st.column_text(0), st.column_text(1)});
}

// With a folder, the table is created if missing and any earlier folder of the item is replaced.
// Without one, the item's row is deleted, and when the table does not exist there is nothing to
// delete, so the call returns without creating it.
Result<void, sqlite::Failure> write_item_trash(sqlite::Connection& db, const std::string& run_id,
                                               const std::string& group_id, const std::string& path,
                                               const std::optional<TrashFolderRecord>& trash) {
  if (!trash) {
    QUENDRY_TRY_ASSIGN(bool with_table, has_item_trashes_table(db));
    if (!with_table) return {};
  } else {
    QUENDRY_TRY(db.exec(kItemTrashesSchema));
  }
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(
          db, trash
                  ? "INSERT OR REPLACE INTO item_trashes "
                    "(run_id, group_id, path, trash_dir, trash_dir_id) VALUES (?1, ?2, ?3, ?4, ?5)"
                  : "DELETE FROM item_trashes WHERE run_id = ?1 AND group_id = ?2 AND path = ?3"));
  QUENDRY_TRY(st.bind_text(1, run_id));
  QUENDRY_TRY(st.bind_text(2, group_id));
  QUENDRY_TRY(st.bind_text(3, path));
  // Only the insert has parameters 4 and 5; the delete binds just the key.
  if (trash) {
    QUENDRY_TRY(st.bind_text(4, trash->dir));
    QUENDRY_TRY(st.bind_text(5, trash->dir_id));
  }
  auto r = st.step();
  if (!r) return err(std::move(r).error());
  return {};
}

}  // namespace detail

namespace {

// OR REPLACE: a row that conflicts with the groups table's constraints is replaced by this one
// instead of failing the plan.
constexpr const char* kGroupSql = R"(INSERT OR REPLACE INTO groups
                 (run_id, group_id, tier, survivor_path, survivor_reason, survivor_hash, member_count)
                 VALUES (?1,?2,?3,?4,?5,?6,?7))";

// A second record of the same (run, group, path) refreshes the reviewed identity only while the
// item is still planned; once anything happened to it the row is history and stays.
constexpr const char* kItemSql = R"(INSERT INTO items
                     (run_id, group_id, path, file_id, size_bytes, mtime_ns, content_hash, state, detail, trash_id)
                     VALUES (?1,?2,?3,?4,?5,?6,?7,?8,NULL,NULL)
                     ON CONFLICT(run_id, group_id, path) DO UPDATE SET
                       file_id = excluded.file_id,
                       size_bytes = excluded.size_bytes,
                       mtime_ns = excluded.mtime_ns,
                       content_hash = excluded.content_hash
                     WHERE items.state = 'planned')";

// The state guard lets only planned or trashing items move. A NULL detail or trash_id keeps the
// current value through COALESCE. Zero rows changed means the item is missing or already in
// another state, which callers report as TransitionRefused.
constexpr const char* kStateSql =
    R"(UPDATE items SET state = ?1, detail = COALESCE(?2, detail), trash_id = COALESCE(?3, trash_id)
             WHERE run_id = ?4 AND group_id = ?5 AND path = ?6
               AND state IN ('planned','trashing'))";

// An empty optional binds SQL NULL, which kStateSql's COALESCE reads as "keep the stored value".
Result<void, sqlite::Failure> bind_optional(sqlite::Statement& st, int index,
                                            const std::optional<std::string>& v) {
  return v ? st.bind_text(index, *v) : st.bind_null(index);
}

// Steps a statement that returns no rows, then makes it ready for the next binding.
Result<void, sqlite::Failure> run_once(sqlite::Statement& st) {
  // The reset runs even when the step fails, so the same prepared statement can be bound again for
  // the next row.
  auto r = st.step();
  st.reset();
  if (!r) return err(std::move(r).error());
  return {};
}

// DISTINCT: a path unresolved in several runs or groups appears once. Matching with other paths is
// by exact text.
Result<PathSet, sqlite::Failure> read_unresolved(const sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(bool with_table, detail::has_resolutions_table(db));
  const std::string sql = std::string("SELECT DISTINCT i.path FROM items i WHERE ") +
                          detail::unresolved_where(with_table);
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(db, sql));
  PathSet out;
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    out.insert(st.column_text(0));
  }
  return out;
}

// The run row is written first, then each group row followed by its items. Each statement is
// prepared once and reused through run_once's reset.
Result<void, sqlite::Failure> write_plan(const sqlite::Connection& db, const std::string& run_id,
                                         const std::vector<JournalGroupRow>& groups,
                                         const PathSet& unresolved) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement run, sqlite::Statement::prepare(db, detail::kRunSql));
  QUENDRY_TRY(run.bind_text(1, run_id));
  QUENDRY_TRY(run_once(run));
  QUENDRY_TRY_ASSIGN(sqlite::Statement group, sqlite::Statement::prepare(db, kGroupSql));
  QUENDRY_TRY_ASSIGN(sqlite::Statement item, sqlite::Statement::prepare(db, kItemSql));
  // A group's row is written even when every one of its items is left out as unresolved.
  for (const JournalGroupRow& g : groups) {
    QUENDRY_TRY(group.bind_text(1, run_id));
    QUENDRY_TRY(group.bind_text(2, g.group_id));
    QUENDRY_TRY(group.bind_text(3, g.tier));
    QUENDRY_TRY(group.bind_text(4, g.survivor_path));
    QUENDRY_TRY(group.bind_text(5, g.survivor_reason));
    QUENDRY_TRY(group.bind_text(6, g.survivor_hash));
    QUENDRY_TRY(group.bind_int64(7, g.member_count));
    QUENDRY_TRY(run_once(group));
    for (const JournalItemRow& it : g.items) {
      // An earlier run may have sent this path to the trash; touching it again could lose the
      // only copy, so it is reported instead of planned.
      if (unresolved.count(it.path) != 0) continue;
      QUENDRY_TRY(item.bind_text(1, run_id));
      QUENDRY_TRY(item.bind_text(2, g.group_id));
      QUENDRY_TRY(item.bind_text(3, it.path));
      QUENDRY_TRY(bind_optional(item, 4, it.file_id));
      QUENDRY_TRY(item.bind_int64(5, it.size_bytes));
      QUENDRY_TRY(item.bind_int64(6, it.mtime_ns));
      QUENDRY_TRY(item.bind_text(7, it.content_hash));
      // Every new item starts planned. When the item already exists, kItemSql's conflict clause
      // never touches its state.
      QUENDRY_TRY(item.bind_text(8, item_state_text(JournalItemState::Planned)));
      QUENDRY_TRY(run_once(item));
    }
  }
  return {};
}

}  // namespace

// The run-ends table, the unresolved read and the plan all happen in one immediate transaction, so
// the set that is left out matches what another writer could see. The set is answered so the
// caller can report those paths.
Result<PathSet, JournalError> journal_plan(const Journal& journal, RunLease& lease,
                                           const std::vector<JournalGroupRow>& groups) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  // Before this run's row: a journal written before runs recorded their end keeps its runs so far
  // as ended, and this run is the first that may lack one.
  QUENDRY_TRY(detail::ensure_run_ends_table(db));
  // Read before any item is written, so this plan's own items do not count.
  auto unresolved = read_unresolved(db);
  if (!unresolved) return err(std::move(unresolved).error());
  auto written = write_plan(db, journal.run_id(), groups, *unresolved);
  if (!written) return err(std::move(written).error());
  QUENDRY_TRY(txn.commit());
  return std::move(*unresolved);
}

namespace {

// The guarded state change of one item of the run; answers how many rows it changed.
Result<int64_t, sqlite::Failure> change_state(const sqlite::Connection& db,
                                              const std::string& run_id,
                                              const std::string& group_id, const std::string& path,
                                              JournalItemState target,
                                              const std::optional<std::string>& detail,
                                              const std::optional<std::string>& trash_id) {
  // Prepared anew on each call. db.changes() counts the rows of this UPDATE; the key triple is the
  // items conflict target, so that count is 0 or 1.
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(db, kStateSql));
  QUENDRY_TRY(st.bind_text(1, item_state_text(target)));
  QUENDRY_TRY(bind_optional(st, 2, detail));
  QUENDRY_TRY(bind_optional(st, 3, trash_id));
  QUENDRY_TRY(st.bind_text(4, run_id));
  QUENDRY_TRY(st.bind_text(5, group_id));
  QUENDRY_TRY(st.bind_text(6, path));
  QUENDRY_TRY(run_once(st));
  return db.changes();
}

}  // namespace

// A single guarded UPDATE with no explicit transaction.
Result<void, JournalError> set_item_state(const Journal& journal, RunLease& lease,
                                          const std::string& group_id, const std::string& path,
                                          JournalItemState target,
                                          const std::optional<std::string>& detail,
                                          const std::optional<std::string>& trash_id) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  auto changed =
      change_state(lease.connection(), journal.run_id(), group_id, path, target, detail, trash_id);
  if (!changed) return err(std::move(changed).error());
  // Any count other than exactly one, including zero for an item already trashed, is refused.
  if (*changed != 1) return err(JournalError::TransitionRefused{target, *changed, group_id, path});
  return {};
}

// The state change and the folder record share one transaction, so an item never ends up trashed
// with only half of them written. An empty folder deletes any folder recorded while the item was
// trashing.
Result<void, JournalError> set_item_trashed(const Journal& journal, RunLease& lease,
                                            const std::string& group_id, const std::string& path,
                                            const std::string& detail,
                                            const std::optional<std::string>& trash_id,
                                            const std::optional<TrashFolderRecord>& folder) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  auto changed = [&]() -> Result<int64_t, sqlite::Failure> {
    QUENDRY_TRY_ASSIGN(int64_t rows, change_state(db, journal.run_id(), group_id, path,
                                                  JournalItemState::Trashed, detail, trash_id));
    // A refused change returns before the folder write, so no folder is recorded for an item that
    // did not move.
    if (rows != 1) return rows;
    QUENDRY_TRY(detail::write_item_trash(db, journal.run_id(), group_id, path, folder));
    return rows;
  }();
  if (!changed) return err(std::move(changed).error());
  // The transaction rolls back when it is dropped uncommitted: nothing changed.
  if (*changed != 1)
    return err(
        JournalError::TransitionRefused{JournalItemState::Trashed, *changed, group_id, path});
  QUENDRY_TRY(txn.commit());
  return {};
}

// With neither a birth time nor a trash folder, this is a plain guarded update: no transaction and
// no table is created.
Result<void, JournalError> set_item_trashing(const Journal& journal, RunLease& lease,
                                             const std::string& group_id, const std::string& path,
                                             std::optional<int64_t> birth_ns,
                                             const std::optional<TrashFolderRecord>& trash) {
  if (!birth_ns && !trash)
    return set_item_state(journal, lease, group_id, path, JournalItemState::Trashing, std::nullopt,
                          std::nullopt);
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  auto changed = [&]() -> Result<int64_t, sqlite::Failure> {
    QUENDRY_TRY_ASSIGN(
        int64_t rows, change_state(db, journal.run_id(), group_id, path, JournalItemState::Trashing,
                                   std::nullopt, std::nullopt));
    if (rows != 1) return rows;
    if (birth_ns) {
      // Run before each birth insert; IF NOT EXISTS makes it harmless once the table exists.
      QUENDRY_TRY(db.exec(detail::kItemBirthsSchema));
      QUENDRY_TRY_ASSIGN(
          sqlite::Statement birth,
          sqlite::Statement::prepare(
              db,
              "INSERT OR REPLACE INTO item_births (run_id, group_id, path, birth_ns) "
              "VALUES (?1, ?2, ?3, ?4)"));
      QUENDRY_TRY(birth.bind_text(1, journal.run_id()));
      QUENDRY_TRY(birth.bind_text(2, group_id));
      QUENDRY_TRY(birth.bind_text(3, path));
      QUENDRY_TRY(birth.bind_int64(4, *birth_ns));
      QUENDRY_TRY(run_once(birth));
    }
    // The folder here is always present, so write_item_trash inserts and creates item_trashes if
    // it is missing.
    if (trash) QUENDRY_TRY(detail::write_item_trash(db, journal.run_id(), group_id, path, trash));
    return rows;
  }();
  if (!changed) return err(std::move(changed).error());
  // The transaction rolls back when it is dropped uncommitted: nothing changed.
  if (*changed != 1)
    return err(
        JournalError::TransitionRefused{JournalItemState::Trashing, *changed, group_id, path});
  QUENDRY_TRY(txn.commit());
  return {};
}

// One statement is prepared and bound again for each run id. The output is ordered by run id
// (std::set order), then by group and path. A trash folder is given only when both of its columns
// are non-NULL; item_trash_columns is chosen by whether the table exists.
Result<std::vector<TrashedItem>, JournalError> trashed_items_of_runs(
    Journal& journal, const std::set<std::string>& run_ids) {
  std::vector<TrashedItem> out;
  auto read = [&]() -> Result<void, sqlite::Failure> {
    QUENDRY_TRY_ASSIGN(bool births, detail::has_item_births_table(journal.connection()));
    QUENDRY_TRY_ASSIGN(bool trashes, detail::has_item_trashes_table(journal.connection()));
    QUENDRY_TRY_ASSIGN(
        sqlite::Statement st,
        sqlite::Statement::prepare(
            journal.connection(),
            std::string("SELECT i.group_id, i.path, COALESCE(i.detail, ''), i.file_id, "
                        "i.size_bytes, i.mtime_ns, i.content_hash, ") +
                detail::item_birth_column(births) + ", " + detail::item_trash_columns(trashes) +
                " FROM items i WHERE i.run_id = ?1 AND i.state = 'trashed' "
                "ORDER BY i.group_id, i.path"));
    for (const std::string& run_id : run_ids) {
      QUENDRY_TRY(st.bind_text(1, run_id));
      for (;;) {
        auto row = st.step();
        if (!row) return err(std::move(row).error());
        if (!*row) break;
        out.push_back(
            {run_id, st.column_text(0), st.column_text(1), st.column_text(2),
             st.column_is_null(3) ? std::nullopt : std::optional<std::string>(st.column_text(3)),
             st.column_int64(4), st.column_int64(5), st.column_text(6),
             st.column_is_null(7) ? std::nullopt : std::optional<int64_t>(st.column_int64(7)),
             st.column_is_null(8) || st.column_is_null(9)
                 ? std::nullopt
                 : std::optional<TrashFolderRecord>({st.column_text(8), st.column_text(9)})});
      }
      // Reset after each run so the next bind starts a fresh scan.
      st.reset();
    }
    return {};
  }();
  if (!read) return err(std::move(read).error());
  return out;
}

// The same path set that journal_plan leaves out, read on the journal's own connection without a
// lease.
Result<PathSet, JournalError> unresolved_paths(Journal& journal) {
  auto paths = read_unresolved(journal.connection());
  if (!paths) return err(std::move(paths).error());
  return std::move(*paths);
}

}  // namespace quendry::mutate
