// Internal to the journal modules: how a writing connection opens, the run row, and the lease
// check every write starts with.
#pragma once

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate::detail {

// How a journal connection that writes is opened.
inline constexpr int kJournalReadWrite =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// The run's row, made by its first record of either kind.
inline constexpr const char* kRunSql =
    "INSERT OR IGNORE INTO runs(run_id, started_at) VALUES (?1, datetime('now'))";

// Makes the run_ends table when the journal has none yet, with an end row for every run already
// in it: those runs were written before runs recorded their end, and must not read as stopped.
// Runs inside the caller's transaction.
Result<void, sqlite::Failure> ensure_run_ends_table(sqlite::Connection& db);

// Whether the journal has the table: tables added since the first schema are made by the first
// write that needs them, and journals written before read as having none.
inline Result<bool, sqlite::Failure> has_table(const sqlite::Connection& db, const char* name) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement st,
                     sqlite::Statement::prepare(
                         db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1"));
  QUENDRY_TRY(st.bind_text(1, name));
  return st.step();
}

// NoLease unless the lease was admitted for this very journal; the lease's connection is not
// touched either way.
inline Result<void, JournalError> check_lease(const Journal& journal, const RunLease& lease) {
  if (lease.journal_uuid() != journal.journal_uuid()) return err(JournalError::NoLease{});
  return {};
}

}  // namespace quendry::mutate::detail
