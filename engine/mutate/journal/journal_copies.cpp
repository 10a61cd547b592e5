// Journal records of a copy run.
#include "engine/mutate/journal/journal_copies.h"

#include <utility>

#include "engine/mutate/internal/journal_write.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {
namespace {

constexpr const char* kIntentSql = R"(INSERT OR REPLACE INTO copies
                   (run_id, source_path, dest_dir, dest_path, state, detail)
                 VALUES (?1, ?2, ?3, NULL, 'planned', NULL))";

constexpr const char* kProgressSql = R"(UPDATE copies
                SET state = ?3,
                    dest_path = COALESCE(?4, dest_path),
                    detail = ?5
              WHERE run_id = ?1 AND source_path = ?2)";

constexpr const char* kLeftoverSql =
    "SELECT source_path, COALESCE(dest_path, dest_dir) FROM copies WHERE state = 'copying'";

Result<void, sqlite::Failure> step_and_reset(sqlite::Statement& st) {
  auto r = st.step();
  st.reset();
  if (!r) return err(std::move(r).error());
  return {};
}

Result<void, sqlite::Failure> write_intent(const sqlite::Connection& db, const std::string& run_id,
                                           const std::string& dest_dir,
                                           const std::vector<std::string>& sources) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement run, sqlite::Statement::prepare(db, detail::kRunSql));
  QUENDRY_TRY(run.bind_text(1, run_id));
  QUENDRY_TRY(step_and_reset(run));
  QUENDRY_TRY_ASSIGN(sqlite::Statement intent, sqlite::Statement::prepare(db, kIntentSql));
  for (const std::string& source : sources) {
    QUENDRY_TRY(intent.bind_text(1, run_id));
    QUENDRY_TRY(intent.bind_text(2, source));
    QUENDRY_TRY(intent.bind_text(3, dest_dir));
    QUENDRY_TRY(step_and_reset(intent));
  }
  return {};
}

Result<void, sqlite::Failure> write_progress(const sqlite::Connection& db,
                                             const std::string& run_id, const std::string& source,
                                             CopyState target,
                                             const std::optional<std::string>& dest_path,
                                             const std::optional<std::string>& detail) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(db, kProgressSql));
  QUENDRY_TRY(st.bind_text(1, run_id));
  QUENDRY_TRY(st.bind_text(2, source));
  QUENDRY_TRY(st.bind_text(3, copy_state_text(target)));
  QUENDRY_TRY(dest_path ? st.bind_text(4, *dest_path) : st.bind_null(4));
  QUENDRY_TRY(detail ? st.bind_text(5, *detail) : st.bind_null(5));
  return step_and_reset(st);
}

}  // namespace

Result<void, JournalError> journal_copy_intent(const Journal& journal, RunLease& lease,
                                               const std::string& dest_dir,
                                               const std::vector<std::string>& sources) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  auto written = write_intent(db, journal.run_id(), dest_dir, sources);
  if (!written) return err(std::move(written).error());
  QUENDRY_TRY(txn.commit());
  return {};
}

void set_copy_state(const Journal& journal, RunLease& lease, const std::string& source_path,
                    CopyState target, const std::optional<std::string>& dest_path,
                    const std::optional<std::string>& detail) {
  if (!detail::check_lease(journal, lease)) return;
  // A copy proceeds whatever the journal says; its progress is recorded at best.
  (void)write_progress(lease.connection(), journal.run_id(), source_path, target, dest_path,
                       detail);
}

Result<std::vector<InterruptedCopy>, JournalError> leftover_copies(Journal& journal) {
  auto st = sqlite::Statement::prepare(journal.connection(), kLeftoverSql);
  if (!st) return err(std::move(st).error());
  std::vector<InterruptedCopy> out;
  for (;;) {
    auto row = st->step();
    if (!row) return err(std::move(row).error());
    if (!*row) break;
    out.push_back({st->column_text(0), st->column_text(1)});
  }
  return out;
}

}  // namespace quendry::mutate
