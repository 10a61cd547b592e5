// Journal records of a copy run.
#include "engine/mutate/journal/journal_copies.h"

#include <utility>

#include "engine/mutate/internal/journal_write.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

// CREATE TABLE IF NOT EXISTS lets write_started run this batch before every identity write, inside
// its transaction. STRICT rejects values of the wrong type. The key (run_id, source_path) holds
// one identity per source per run, and the INSERT OR REPLACE in kDestinationSql overwrites it when
// a start is recorded again.
const char* const kCopyDestinationsSchema = R"(
CREATE TABLE IF NOT EXISTS copy_destinations (
  run_id      TEXT NOT NULL,
  source_path TEXT NOT NULL,
  dest_path   TEXT NOT NULL,
  file_id     TEXT NOT NULL,
  birth_ns    INTEGER,
  folder_id   TEXT,
  PRIMARY KEY (run_id, source_path)
) STRICT;
)";

namespace {

// Each planned row starts with no destination path and no detail. With OR REPLACE, a conflicting
// earlier row is replaced whole rather than kept, so whatever an earlier attempt recorded in it is
// gone.
constexpr const char* kIntentSql = R"(INSERT OR REPLACE INTO copies
                   (run_id, source_path, dest_dir, dest_path, state, detail)
                 VALUES (?1, ?2, ?3, NULL, 'planned', NULL))";

// COALESCE keeps the stored dest_path when ?4 is NULL, but detail is set unconditionally, so a
// NULL ?5 clears it. Example: a row at dest_path '/d/a.jpg' updated with ?4 NULL still reads
// '/d/a.jpg'. A source never planned for this run matches no row, which is not an error: the step
// succeeds with zero changes.
constexpr const char* kProgressSql = R"(UPDATE copies
                SET state = ?3,
                    dest_path = COALESCE(?4, dest_path),
                    detail = ?5
              WHERE run_id = ?1 AND source_path = ?2)";

// Bound to the name it was read at: a later name recorded for the row is not this file's.
constexpr const char* kDestinationSql =
    "INSERT OR REPLACE INTO copy_destinations "
    "(run_id, source_path, dest_path, file_id, birth_ns, folder_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The reset runs even after a failed step, so a statement can be rebound for the next source; the
// step's own failure is what is returned.
Result<void, sqlite::Failure> step_and_reset(sqlite::Statement& st) {
  auto r = st.step();
  st.reset();
  if (!r) return err(std::move(r).error());
  return {};
}

// The intent statement is prepared once and rebound for each source. The first failure stops the
// loop and the caller's transaction is left uncommitted. With no sources, only the run statement
// is stepped.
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

// Each call prepares its own statement. Zero matched rows comes back as success; write_started
// reads db.changes() to tell.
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

// The row to "copying" and the destination's identity beside it; the number of copy rows changed.
Result<int64_t, sqlite::Failure> write_started(sqlite::Connection& db, const std::string& run_id,
                                               const std::string& source,
                                               const std::string& dest_path,
                                               const CopyDestinationIdentity& identity) {
  // Running the schema here means a journal made before the table gains it within this same
  // transaction, so it is rolled back with everything else on failure.
  QUENDRY_TRY(db.exec(kCopyDestinationsSchema));
  QUENDRY_TRY(write_progress(db, run_id, source, CopyState::Copying, dest_path, std::nullopt));
  // A value other than 1 returns before the identity insert, so no identity is written for a row
  // the journal does not have; record_started then rolls back.
  const int64_t rows = db.changes();
  if (rows != 1) return rows;
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(db, kDestinationSql));
  QUENDRY_TRY(st.bind_text(1, run_id));
  QUENDRY_TRY(st.bind_text(2, source));
  QUENDRY_TRY(st.bind_text(3, dest_path));
  QUENDRY_TRY(st.bind_text(4, identity.file_id));
  QUENDRY_TRY(identity.birth_ns ? st.bind_int64(5, *identity.birth_ns) : st.bind_null(5));
  QUENDRY_TRY(identity.folder_id ? st.bind_text(6, *identity.folder_id) : st.bind_null(6));
  QUENDRY_TRY(step_and_reset(st));
  return rows;
}

// The start with its identity in one transaction: false when nothing of it was committed.
bool record_started(const Journal& journal, RunLease& lease, const std::string& source,
                    const std::string& dest_path, const CopyDestinationIdentity& identity) {
  sqlite::Connection& db = lease.connection();
  // Immediate takes the write lock at begin, so a busy journal fails here before anything is
  // written.
  auto txn = sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate);
  if (!txn) return false;
  auto rows = write_started(db, journal.run_id(), source, dest_path, identity);
  // Rolled back when dropped uncommitted: a source without a row gets no identity either.
  if (!rows || *rows != 1) return false;
  return txn->commit().ok();
}

}  // namespace

Result<void, JournalError> journal_copy_intent(const Journal& journal, RunLease& lease,
                                               const std::string& dest_dir,
                                               const std::vector<std::string>& sources) {
  // Without the lease for this journal the check's error is returned before any transaction
  // begins.
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  auto written = write_intent(db, journal.run_id(), dest_dir, sources);
  // Returning here drops txn uncommitted, so the run statement and any planned rows already
  // stepped are not committed.
  if (!written) return err(std::move(written).error());
  QUENDRY_TRY(txn.commit());
  return {};
}

void set_copy_state(const Journal& journal, RunLease& lease, const std::string& source_path,
                    CopyState target, const std::optional<std::string>& dest_path,
                    const std::optional<std::string>& detail) {
  // A mismatched lease is silently ignored, matching the best-effort contract.
  if (!detail::check_lease(journal, lease)) return;
  // A copy proceeds whatever the journal says; its progress is recorded at best.
  (void)write_progress(lease.connection(), journal.run_id(), source_path, target, dest_path,
                       detail);
}

void set_copy_started(const Journal& journal, RunLease& lease, const std::string& source_path,
                      const std::string& dest_path,
                      const std::optional<CopyDestinationIdentity>& identity) {
  if (!detail::check_lease(journal, lease)) return;
  // Reached when there is no identity or record_started rolled back. The fallback write then runs
  // outside any explicit transaction, and still changes nothing if the source has no planned row.
  if (identity && record_started(journal, lease, source_path, dest_path, *identity)) return;
  // Without its identity the leftover is judged by its name alone, which still lists it.
  (void)write_progress(lease.connection(), journal.run_id(), source_path, CopyState::Copying,
                       dest_path, std::nullopt);
}

}  // namespace quendry::mutate
