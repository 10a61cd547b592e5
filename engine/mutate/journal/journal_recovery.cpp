// The recovery pass over a journal.
#include "engine/mutate/journal/journal_recovery.h"

#include <utility>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/internal/journal_write.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {
namespace {

constexpr const char* kSelectSql = R"(SELECT run_id, group_id, path, state FROM items
                     WHERE state IN ('trashing','planned') ORDER BY run_id, group_id, path)";

constexpr const char* kUpdateSql = R"(UPDATE items SET state = ?1, detail = ?2
                     WHERE run_id = ?3 AND group_id = ?4 AND path = ?5
                       AND state = ?6)";

struct PendingRow {
  std::string run_id;
  std::string group_id;
  std::string path;
  JournalItemState state;
};

Result<std::vector<PendingRow>, JournalError> read_pending(const sqlite::Connection& db) {
  auto st = sqlite::Statement::prepare(db, kSelectSql);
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
    rows.push_back({st->column_text(0), st->column_text(1), st->column_text(2), *state});
  }
  return rows;
}

Result<int64_t, JournalError> resolve_row(sqlite::Connection& db, sqlite::Statement& update,
                                          const PendingRow& row, JournalItemState target,
                                          std::string_view text) {
  auto run = [&]() -> Result<void, sqlite::Failure> {
    QUENDRY_TRY(update.bind_text(1, item_state_text(target)));
    QUENDRY_TRY(update.bind_text(2, text));
    QUENDRY_TRY(update.bind_text(3, row.run_id));
    QUENDRY_TRY(update.bind_text(4, row.group_id));
    QUENDRY_TRY(update.bind_text(5, row.path));
    QUENDRY_TRY(update.bind_text(6, item_state_text(row.state)));
    auto r = update.step();
    update.reset();
    if (!r) return err(std::move(r).error());
    return {};
  }();
  if (!run) return err(std::move(run).error());
  return db.changes();
}

Result<std::vector<RecoveredRow>, JournalError> recover_in(sqlite::Connection& db,
                                                           const PointHook& hook) {
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  QUENDRY_TRY_ASSIGN(auto rows, read_pending(db));
  auto update = sqlite::Statement::prepare(db, kUpdateSql);
  if (!update) return err(std::move(update).error());
  std::vector<RecoveredRow> recovered;
  for (const PendingRow& row : rows) {
    const bool in_flight = row.state == JournalItemState::Trashing;
    const JournalItemState target =
        in_flight ? JournalItemState::Indeterminate : JournalItemState::Skipped;
    const std::string_view text = in_flight ? kRecoveredIndeterminateText : kRecoveredSkippedText;
    hook(in_flight ? crash_point::kBeforeRecoverIndeterminate : crash_point::kBeforeRecoverSkipped);
    QUENDRY_TRY_ASSIGN(int64_t matched, resolve_row(db, *update, row, target, text));
    if (matched != 1)
      return err(JournalError::TransitionRefused{target, matched, row.group_id, row.path});
    hook(in_flight ? crash_point::kAfterRecoverIndeterminate : crash_point::kAfterRecoverSkipped);
    recovered.push_back(
        RecoveredRow{row.run_id, row.group_id, row.path, std::string(text), row.state, target});
  }
  QUENDRY_TRY(txn.commit());
  return recovered;
}

}  // namespace

Result<std::vector<RecoveredRow>, JournalError> recover_interrupted(const Journal& journal,
                                                                    RunLease& lease,
                                                                    const PointHook& hook) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  auto out = recover_in(db, hook);
  return out;
}

Result<std::vector<RecoveredRow>, JournalError> run_recovery(const Journal& journal,
                                                             RunLease& lease) {
  return recover_interrupted(journal, lease, PointHook());
}

}  // namespace quendry::mutate
