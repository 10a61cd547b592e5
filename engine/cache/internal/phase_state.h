// The insides of the phase handles, shared by the phase and the batch-writing code.
#pragma once

#include <string>
#include <vector>

#include "engine/cache/file_outcome.h"
#include "engine/cache/internal/sql.h"
#include "engine/cache/phase.h"
#include "engine/cache/store.h"
#include "engine/platform/ofd_lock.h"

namespace quendry::cache {

// Statements a scan phase prepares once and reuses for every batch.
struct WriterStatements {
  sqlite::Statement lease_check;
  sqlite::Statement insert_row;
  sqlite::Statement touch;
  sqlite::Statement select_row;
  sqlite::Statement update_file_id;
  sqlite::Statement select_copied;
};

// Members are destroyed in reverse order: statements, then the connection, then the holder
// lock, so the lock outlives every use of the database.
struct ScanPhaseState {
  LockedFile holder;
  FingerprintCache cache;
  WriterStatements statements;
  std::string scan_id;
  std::string lease;
  std::string incarnation;
  std::vector<FileOutcome> pending;
  int64_t epoch = 0;
  uint64_t batch_size = 1;
  uint64_t committed_batches = 0;
  uint32_t batches_since_checkpoint = 0;
  bool released = false;

  ~ScanPhaseState();
};

struct ComparePhaseState {
  LockedFile holder;
  sqlite::Connection connection;
  std::string lease;
  std::string scan_id;
  std::string pipeline_id;
  std::string algo_version;
  int64_t epoch = 0;

  ~ComparePhaseState();
};

// The batch writer's way into a ScanPhase.
struct ScanPhaseAccess {
  static ScanPhaseState& of(ScanPhase& phase) { return *phase.s_; }
};

// "DELETE FROM meta WHERE key = 'phase_lease' AND value = ?1": the number of rows deleted.
Result<int64_t, CacheError> delete_own_lease(sqlite::Connection& db, const std::string& lease);

}  // namespace quendry::cache
