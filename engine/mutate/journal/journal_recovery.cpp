// The recovery pass over a journal.
#include "engine/mutate/journal/journal_recovery.h"

#include <utility>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/internal/journal_births.h"
#include "engine/mutate/internal/journal_trashes.h"
#include "engine/mutate/internal/journal_unresolved.h"
#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/removal/leftover_record.h"
#include "engine/mutate/removal/settle.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {
namespace {

std::string select_sql(bool with_births) {
  return std::string(
             "SELECT i.run_id, i.group_id, i.path, i.state, i.file_id, i.size_bytes, i.mtime_ns, "
             "i.content_hash, ") +
         detail::item_birth_column(with_births) +
         " FROM items i WHERE i.state IN ('trashing','planned') "
         "ORDER BY i.run_id, i.group_id, i.path";
}

constexpr const char* kUpdateSql =
    R"(UPDATE items SET state = ?1, detail = ?2, trash_id = COALESCE(?7, trash_id)
                     WHERE run_id = ?3 AND group_id = ?4 AND path = ?5
                       AND state = ?6)";

struct PendingRow {
  std::string run_id;
  std::string group_id;
  std::string path;
  JournalItemState state;
  RecordedPhoto photo;
};

// Where a row goes, with its text, its trash id and its crash points.
struct Resolution {
  JournalItemState target;
  std::string text;
  std::optional<std::string> trash_id;
  std::string_view before, after;
  std::optional<std::string> new_name = std::nullopt;
  // Trashed: the trash folder it is in, or the one it left, for the item's record.
  std::optional<TrashFolderRecord> trash_folder = std::nullopt;
};

// A planned row was never touched. A trashing row is settled from what the disk shows; only
// what the disk cannot tell stays indeterminate.
Resolution resolve(const PendingRow& row, DiskLook& look, const PointHook& hook,
                   LeftoverRecords& leftovers) {
  namespace cp = crash_point;
  if (row.state != JournalItemState::Trashing)
    return {JournalItemState::Skipped, std::string(kRecoveredSkippedText), std::nullopt,
            cp::kBeforeRecoverSkipped, cp::kAfterRecoverSkipped};
  Settlement found = settle_interrupted_trash(row.photo, look, hook);
  switch (found.as) {
    case SettledAs::Trashed:
      return {JournalItemState::Trashed,    std::move(found.detail),  std::move(found.trash_entry),
              cp::kBeforeRecoverTrashed,    cp::kAfterRecoverTrashed, std::nullopt,
              std::move(found.trash_folder)};
    case SettledAs::Skipped:
      // The call may have written the photo's trash record before the run stopped.
      if (found.at_own_name)
        found.detail += leftovers.settled_at_own_name(row.run_id, row.photo.path,
                                                      look.path_now(row.photo.path));
      return {JournalItemState::Skipped, std::move(found.detail),  std::nullopt,
              cp::kBeforeRecoverSkipped, cp::kAfterRecoverSkipped, std::move(found.new_name)};
    case SettledAs::Unknown:
      break;
  }
  // Where the disk shows nothing of the photo, the row keeps the text every journal has written
  // for it; the report says what this look found beside it.
  return {JournalItemState::Indeterminate,
          found.detail.empty() || found.nowhere ? std::string(kRecoveredIndeterminateText)
                                                : found.detail,
          std::nullopt, cp::kBeforeRecoverIndeterminate, cp::kAfterRecoverIndeterminate};
}

Result<std::vector<PendingRow>, JournalError> read_pending(const sqlite::Connection& db) {
  auto births = detail::has_item_births_table(db);
  if (!births) return err(std::move(births).error());
  auto st = sqlite::Statement::prepare(db, select_sql(*births));
  if (!st) return err(std::move(st).error());
  std::vector<PendingRow> rows;
  for (;;) {
    auto row = st->step();
    if (!row) return err(std::move(row).error());
    if (!*row) break;
    std::string state_text = st->column_text(3);
    auto state = parse_item_state(state_text);
    if (!state)
      return err(sqlite::Failure{SQLITE_MISMATCH, "unknown item state '" + state_text + "'"});
    std::string path = st->column_text(2);
    RecordedPhoto photo{
        path,
        st->column_is_null(4) ? std::nullopt : std::optional<std::string>(st->column_text(4)),
        st->column_int64(5),
        st->column_int64(6),
        st->column_text(7),
        st->column_is_null(8) ? std::nullopt : std::optional<int64_t>(st->column_int64(8))};
    rows.push_back(
        {st->column_text(0), st->column_text(1), std::move(path), *state, std::move(photo)});
  }
  return rows;
}

// The trash folder each trashing row's run recorded with its intent: the one its call would use.
Result<void, JournalError> read_recorded_trashes(const sqlite::Connection& db,
                                                 std::vector<PendingRow>& rows) {
  for (PendingRow& row : rows) {
    if (row.state != JournalItemState::Trashing) continue;
    auto trash = detail::read_item_trash(db, row.run_id, row.group_id, row.path);
    if (!trash) return err(std::move(trash).error());
    row.photo.trash = std::move(trash).value();
  }
  return {};
}

// A row moved to trashed whose run recorded the trash its call would use: the record names the
// trash folder it was found in instead (none where that folder's id cannot be read), so that a
// later report looks there. A row without that record gets none: its run's journal kept none.
Result<void, JournalError> record_trash_found(sqlite::Connection& db, const PendingRow& row,
                                              const Resolution& to) {
  if (to.target != JournalItemState::Trashed || !row.photo.trash ||
      to.trash_folder == row.photo.trash)
    return {};
  auto written = detail::write_item_trash(db, row.run_id, row.group_id, row.path, to.trash_folder);
  if (!written) return err(std::move(written).error());
  return {};
}

Result<int64_t, JournalError> resolve_row(sqlite::Connection& db, sqlite::Statement& update,
                                          const PendingRow& row, const Resolution& to) {
  auto run = [&]() -> Result<void, sqlite::Failure> {
    QUENDRY_TRY(update.bind_text(1, item_state_text(to.target)));
    QUENDRY_TRY(update.bind_text(2, to.text));
    QUENDRY_TRY(update.bind_text(3, row.run_id));
    QUENDRY_TRY(update.bind_text(4, row.group_id));
    QUENDRY_TRY(update.bind_text(5, row.path));
    QUENDRY_TRY(update.bind_text(6, item_state_text(row.state)));
    if (to.trash_id) {
      QUENDRY_TRY(update.bind_text(7, *to.trash_id));
    } else {
      QUENDRY_TRY(update.bind_null(7));
    }
    auto r = update.step();
    update.reset();
    if (!r) return err(std::move(r).error());
    return {};
  }();
  if (!run) return err(std::move(run).error());
  return db.changes();
}

Result<std::vector<RecoveredRow>, JournalError> recover_in(const Journal& journal, RunLease& lease,
                                                           const PointHook& hook, DiskLook& look) {
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  QUENDRY_TRY_ASSIGN(auto rows, read_pending(db));
  drop_runs_elsewhere(journal, rows);
  QUENDRY_TRY(read_recorded_trashes(db, rows));
  LeftoverRecords leftovers(db, lease.taken_at_ns());
  auto update = sqlite::Statement::prepare(db, kUpdateSql);
  if (!update) return err(std::move(update).error());
  std::vector<RecoveredRow> recovered;
  for (const PendingRow& row : rows) {
    // The disk is mended before the row changes: a pass stopped in between leaves the row as it
    // was, and the next pass finds the same outcome on disk.
    const Resolution to = resolve(row, look, hook, leftovers);
    hook(to.before);
    QUENDRY_TRY_ASSIGN(int64_t matched, resolve_row(db, *update, row, to));
    if (matched != 1)
      return err(JournalError::TransitionRefused{to.target, matched, row.group_id, row.path});
    QUENDRY_TRY(record_trash_found(db, row, to));
    hook(to.after);
    recovered.push_back(RecoveredRow{row.run_id, row.group_id, row.path, to.text, row.state,
                                     to.target, to.new_name});
  }
  QUENDRY_TRY(txn.commit());
  return recovered;
}

Result<Recheck, JournalError> recheck_in(const Journal& journal, sqlite::Connection& db,
                                         const PointHook& hook, DiskLook& look) {
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  QUENDRY_TRY_ASSIGN(auto items, detail::read_unresolved_items(journal, db));
  Recheck out;
  for (UnresolvedItem& item : items) {
    // A trashing item belongs to a run; only the recovery pass settles it.
    if (item.state != JournalItemState::Indeterminate) continue;
    Settlement found = settle_interrupted_trash(detail::recorded_photo_of(item), look, hook);
    // The reason is what this look found, never what an earlier one did.
    if (found.as == SettledAs::Unknown) {
      out.unresolved.push_back({std::move(item.run_id), std::move(item.group_id),
                                std::move(item.path),
                                found.detail.empty() ? std::move(item.detail) : found.detail});
      continue;
    }
    const ResolvedBy by = found.as == SettledAs::Trashed ? ResolvedBy::FoundInTrash
                          : found.new_name               ? ResolvedBy::FoundUnderSafetyLink
                                                         : ResolvedBy::FoundAtName;
    ResolutionRow row{std::move(item.run_id),  std::move(item.group_id),
                      std::move(item.path),    by,
                      std::move(found.detail), found.trash_entry.value_or("")};
    hook(crash_point::kBeforeRecheckResolved);
    QUENDRY_TRY(detail::insert_resolution(db, row));
    hook(crash_point::kAfterRecheckResolved);
    out.found.push_back(std::move(row));
  }
  QUENDRY_TRY(txn.commit());
  return out;
}

}  // namespace

Result<Recheck, JournalError> recheck_unresolved(const Journal& journal, RunLease& lease,
                                                 const PointHook& hook, DiskLook& look) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  return recheck_in(journal, lease.connection(), hook, look);
}

Result<Recheck, JournalError> recheck_unresolved(const Journal& journal, RunLease& lease,
                                                 const PointHook& hook) {
  DiskLook look;
  return recheck_unresolved(journal, lease, hook, look);
}

Result<std::vector<RecoveredRow>, JournalError> recover_interrupted(const Journal& journal,
                                                                    RunLease& lease,
                                                                    const PointHook& hook,
                                                                    DiskLook& look) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  return recover_in(journal, lease, hook, look);
}

Result<std::vector<RecoveredRow>, JournalError> recover_interrupted(const Journal& journal,
                                                                    RunLease& lease,
                                                                    const PointHook& hook) {
  DiskLook look;
  return recover_interrupted(journal, lease, hook, look);
}

Result<std::vector<RecoveredRow>, JournalError> run_recovery(const Journal& journal,
                                                             RunLease& lease, DiskLook& look) {
  return recover_interrupted(journal, lease, PointHook(), look);
}

Result<std::vector<RecoveredRow>, JournalError> run_recovery(const Journal& journal,
                                                             RunLease& lease) {
  return recover_interrupted(journal, lease, PointHook());
}

}  // namespace quendry::mutate
