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

// NoLease unless the lease was admitted for this very journal; the lease's connection is not
// touched either way.
inline Result<void, JournalError> check_lease(const Journal& journal, const RunLease& lease) {
  if (lease.journal_uuid() != journal.journal_uuid()) return err(JournalError::NoLease{});
  return {};
}

}  // namespace quendry::mutate::detail
