// The end records of removal runs.
#include "engine/mutate/journal/journal_run_ends.h"

#include <array>
#include <utility>

#include "engine/mutate/internal/journal_unresolved.h"
#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

const char* const kRunEndsSchema = R"(
CREATE TABLE IF NOT EXISTS run_ends (
  run_id   TEXT PRIMARY KEY,
  ended_by TEXT NOT NULL,
  ended_at TEXT NOT NULL
) STRICT;
)";

namespace {

// Indexed by the RunEndedBy value, so the texts must stay in the enum's order: ReportHanded is 0
// and gives "report_handed", BeforeTheRecord is 2 and gives "before_the_record".
constexpr std::array<std::string_view, 3> kEndedByTexts = {"report_handed", "recovery_report",
                                                           "before_the_record"};

// With run_id as the table's primary key, OR IGNORE keeps a run's first end. A recovery report
// naming a run that already holds "report_handed" leaves that row and its time unchanged.
constexpr const char* kEndSql =
    "INSERT OR IGNORE INTO run_ends (run_id, ended_by, ended_at) "
    "VALUES (?1, ?2, datetime('now'))";

Result<bool, sqlite::Failure> has_run_ends_table(const sqlite::Connection& db) {
  return detail::has_table(db, "run_ends");
}

// Writes nothing of its own transaction; both callers open one around it, so all of the ids land
// together.
Result<void, sqlite::Failure> insert_ends(const sqlite::Connection& db,
                                          const std::vector<std::string>& run_ids, RunEndedBy by) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(db, kEndSql));
  for (const std::string& run_id : run_ids) {
    QUENDRY_TRY(st.bind_text(1, run_id));
    QUENDRY_TRY(st.bind_text(2, run_ended_by_text(by)));
    auto r = st.step();
    // One prepared statement serves every id. Resetting after each step lets the next id be bound,
    // and the reset happens before a failed step's error is returned.
    st.reset();
    if (!r) return err(std::move(r).error());
  }
  return {};
}

}  // namespace

namespace detail {

// Fills the table only when this call creates it. Every run already in runs gets
// "before_the_record", so only runs written after the table exists can lack an end row.
Result<void, sqlite::Failure> ensure_run_ends_table(sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(bool there, has_run_ends_table(db));
  if (there) return {};
  QUENDRY_TRY(db.exec(kRunEndsSchema));
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(db,
                                 "INSERT OR IGNORE INTO run_ends (run_id, ended_by, ended_at) "
                                 "SELECT run_id, ?1, datetime('now') FROM runs"));
  QUENDRY_TRY(st.bind_text(1, run_ended_by_text(RunEndedBy::BeforeTheRecord)));
  QUENDRY_TRY(st.step());
  return {};
}

}  // namespace detail

std::string_view run_ended_by_text(RunEndedBy by) {
  // The enum's underlying value picks the text directly.
  return kEndedByTexts[static_cast<size_t>(by)];
}

Result<void, JournalError> record_run_end(const Journal& journal, RunLease& lease) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  // The immediate transaction covers the table check, its creation with the backfill, and this
  // run's end row, so they commit together.
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  // A journal whose table was dropped or never made: its runs so far are ended, this one too.
  QUENDRY_TRY(detail::ensure_run_ends_table(db));
  // When this run is already in runs and the table was just created, the backfill has already
  // given it "before_the_record", and this insert is ignored.
  QUENDRY_TRY(insert_ends(db, {journal.run_id()}, RunEndedBy::ReportHanded));
  QUENDRY_TRY(txn.commit());
  return {};
}

Result<std::vector<std::string>, JournalError> runs_without_end(const Journal& journal,
                                                                RunLease& lease) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  const sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(bool there, has_run_ends_table(db));
  std::vector<std::string> out;
  if (!there) return out;
  // Only runs that have items are listed; a run with no item rows can never appear here.
  QUENDRY_TRY_ASSIGN(sqlite::Statement st,
                     sqlite::Statement::prepare(
                         db,
                         "SELECT DISTINCT i.run_id FROM items i WHERE NOT EXISTS "
                         "(SELECT 1 FROM run_ends e WHERE e.run_id = i.run_id) ORDER BY i.run_id"));
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    std::string run_id = st.column_text(0);
    // Runs that run_is_elsewhere reports are dropped from the result.
    if (!journal.run_is_elsewhere(run_id)) out.push_back(std::move(run_id));
  }
  return out;
}

// Looks up each id on its own, in the order given. A run ended by "recovery_report" or
// "before_the_record" is left out, and an id given twice appears twice.
Result<std::vector<std::string>, JournalError> runs_that_handed_their_report(
    const Journal& journal, RunLease& lease, const std::vector<std::string>& run_ids) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  const sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(bool there, has_run_ends_table(db));
  std::vector<std::string> out;
  if (!there) return out;
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(db, "SELECT 1 FROM run_ends WHERE run_id = ?1 AND ended_by = ?2"));
  for (const std::string& run_id : run_ids) {
    QUENDRY_TRY(st.bind_text(1, run_id));
    QUENDRY_TRY(st.bind_text(2, run_ended_by_text(RunEndedBy::ReportHanded)));
    auto row = st.step();
    st.reset();
    if (!row) return err(std::move(row).error());
    if (*row) out.push_back(run_id);
  }
  return out;
}

Result<std::vector<RunCounts>, JournalError> run_counts(const Journal& journal, RunLease& lease,
                                                        const std::vector<std::string>& run_ids) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  const sqlite::Connection& db = lease.connection();
  // Without the resolutions table the query uses a NULL literal in its place, so every row's
  // resolution reads as "" below.
  QUENDRY_TRY_ASSIGN(bool with_table, detail::has_resolutions_table(db));
  // An indeterminate item that a later look settled counts as what it was found to be: the photo
  // in the trash as trashed, the photo under a name of its own as skipped. One the person checked
  // stays indeterminate: nobody told the program what became of it.
  const std::string resolved_as =
      with_table ? "(SELECT r.resolved_by FROM resolutions r WHERE r.run_id = i.run_id AND "
                   "r.group_id = i.group_id AND r.path = i.path)"
                 : "NULL";
  QUENDRY_TRY_ASSIGN(sqlite::Statement st,
                     sqlite::Statement::prepare(
                         db, "SELECT i.state, " + resolved_as +
                                 ", COUNT(*) FROM items i WHERE i.run_id = ?1 GROUP BY 1, 2"));
  std::vector<RunCounts> out;
  for (const std::string& run_id : run_ids) {
    // A run with no items still gets an entry, with every count at zero.
    RunCounts counts{run_id};
    QUENDRY_TRY(st.bind_text(1, run_id));
    for (;;) {
      auto row = st.step();
      if (!row) return err(std::move(row).error());
      if (!*row) break;
      const std::string state = st.column_text(0);
      const std::string by = st.column_is_null(1) ? "" : st.column_text(1);
      const auto n = static_cast<uint64_t>(st.column_int64(2));
      // The checks run in order. An "indeterminate" row resolved as FoundInTrash counts as
      // trashed, one resolved by Person stays indeterminate, one with any other resolution falls
      // through to skipped, and "planned" counts as skipped.
      if (state == "trashed" || by == resolved_by_text(ResolvedBy::FoundInTrash))
        counts.trashed += n;
      else if (state == "failed")
        counts.failed += n;
      else if ((state == "indeterminate" || state == "trashing") &&
               (by.empty() || by == resolved_by_text(ResolvedBy::Person)))
        counts.indeterminate += n;
      else
        counts.skipped += n;
    }
    // Reset once the run's rows are drained, so the next run id can be bound to the same
    // statement.
    st.reset();
    out.push_back(std::move(counts));
  }
  return out;
}

Result<void, JournalError> record_runs_reported(const Journal& journal, RunLease& lease,
                                                const std::vector<std::string>& run_ids) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(bool there, has_run_ends_table(db));
  // Returns before opening any transaction, so a missing table or an empty list writes nothing.
  if (!there || run_ids.empty()) return {};
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  QUENDRY_TRY(insert_ends(db, run_ids, RunEndedBy::RecoveryReport));
  QUENDRY_TRY(txn.commit());
  return {};
}

}  // namespace quendry::mutate
