// The execution journal database of a library: opening, creation, and the proof that a
// connection writes to the very file it was admitted for (never to a copy).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal_error.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

inline constexpr int64_t kJournalSchemaVersion = 2;
inline constexpr int kJournalBusyTimeoutMs = 30000;

// The schema batch the creating connection runs.
extern const char* const kJournalSchema;

// An open journal of one run: reads through its own connection; writes go through the run
// lease's connection only.
class Journal {
 public:
  Journal(std::string run_id, std::string journal_uuid, sqlite::Connection connection)
      : run_id_(std::move(run_id)),
        journal_uuid_(std::move(journal_uuid)),
        connection_(std::move(connection)) {}

  const std::string& run_id() const { return run_id_; }
  const std::string& journal_uuid() const { return journal_uuid_; }
  sqlite::Connection& connection() { return connection_; }

  // The runs of another copy of the library, which shares this journal: their recorded folder is
  // still there, at its own path, with the same id (a disk image attached beside its original).
  // A recovery pass through this journal leaves their items and their report to that copy.
  void set_runs_elsewhere(std::set<std::string> run_ids) { runs_elsewhere_ = std::move(run_ids); }
  bool run_is_elsewhere(const std::string& run_id) const {
    return runs_elsewhere_.count(run_id) != 0;
  }

 private:
  std::string run_id_;
  std::string journal_uuid_;
  sqlite::Connection connection_;
  std::set<std::string> runs_elsewhere_;
};

// Drops the entries of runs that are elsewhere (Journal::set_runs_elsewhere) from a list of rows
// with a run_id.
template <class Row>
void drop_runs_elsewhere(const Journal& journal, std::vector<Row>& rows) {
  std::erase_if(rows, [&](const Row& row) { return journal.run_is_elsewhere(row.run_id); });
}

// The body of a "file:" URI for a path: '%', '?' and '#' escaped, nothing else touched.
std::string sqlite_uri_for_path(const std::string& path);

// The file id of the file SQLite itself has open as the connection's main database;
// nothing when it cannot be read. Never opens another descriptor on the database.
std::optional<std::string> connection_physical_id(const sqlite::Connection& db);

// Forces a TRUNCATE checkpoint without waiting and insists that it emptied the log.
Result<void, JournalError> wal_checkpoint_truncate(sqlite::Connection& db);

// Opens the library's existing journal for a run; never creates, never writes (NotInitialised
// when the library has none).
Result<Journal, JournalError> open_journal(const std::string& anchor_path,
                                           const std::string& run_id);

// The journal_uuid read through a read-only immutable probe (no locks, main file only).
Result<std::string, JournalError> read_journal_uuid_immutable(const std::string& journal_path);
// The journal_uuid through a connection the caller has.
Result<std::string, JournalError> read_journal_uuid(sqlite::Connection& db);

// The identity of the file the connection has open, of the file the path names, and the
// stamp inside the file must agree.
Result<void, JournalError> verify_physical_id(sqlite::Connection& db,
                                              const std::string& journal_path);

// Creates a new journal at the path (NotAJournal when anything exists there), built completely
// under a temporary name and then moved into place without replacing anything. Called only
// under the boot lock of the run lease.
Result<sqlite::Connection, JournalError> open_journal_for_lease(const std::string& journal_path);

}  // namespace quendry::mutate
