// Opening the cache: liveness check, health check, quarantine, creation and recreation.
#include "engine/cache/store.h"

#include <sqlite3.h>

#include <cerrno>

#include "engine/cache/cache_path.h"
#include "engine/cache/internal/guards.h"
#include "engine/platform/syscalls.h"

namespace quendry::cache {

// Every table uses IF NOT EXISTS, so open_main_connection runs this on each open without touching
// a cache that already has them; STRICT makes SQLite reject values of the wrong column type.
const char* const kSchemaScript = R"(
CREATE TABLE IF NOT EXISTS meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS files (
  path              TEXT PRIMARY KEY,
  file_id           TEXT,
  size_bytes        INTEGER NOT NULL,
  mtime_ns          INTEGER NOT NULL,
  schema_version    INTEGER NOT NULL,
  pipeline_id       TEXT NOT NULL,
  algo_version      TEXT NOT NULL,
  last_seen_epoch   INTEGER,
  scan_state        TEXT NOT NULL CHECK (scan_state IN ('ok','error')),
  error             TEXT,
  orientation       INTEGER,
  icc_converted     INTEGER,
  authoritative     INTEGER NOT NULL,
  fp_rotations      BLOB,
  color_sig         BLOB,
  texture           BLOB,
  sharpness         BLOB,
  texture_guard     BLOB,
  bit_mix_guard     INTEGER,
  image_featureless INTEGER,
  width             INTEGER,
  height            INTEGER,
  captured_ns       INTEGER,
  checksum          INTEGER NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS idx_files_pipeline ON files(pipeline_id);
CREATE INDEX IF NOT EXISTS idx_files_seen ON files(last_seen_epoch);
CREATE TABLE IF NOT EXISTS checkpoints (
  scan_id  TEXT PRIMARY KEY,
  seq      INTEGER NOT NULL,
  payload  TEXT NOT NULL
) STRICT;
)";

namespace {

// Any stat failure, not only a missing file, counts as absent, which sends open_locked down the
// create path.
bool exists(const std::string& path) {
  return sys::stat(path).ok();
}

Result<sqlite::Connection, CacheError> open_main_connection(const std::string& path) {
  QUENDRY_TRY_ASSIGN(sqlite::Connection db, sqlite::Connection::open(path, kOpenMain));
  QUENDRY_TRY(db.set_busy_timeout(kBusyTimeoutMs));
  QUENDRY_TRY(db.exec("PRAGMA journal_mode = WAL"));
  QUENDRY_TRY(db.exec("PRAGMA synchronous = FULL"));
  QUENDRY_TRY(db.exec("PRAGMA foreign_keys = ON"));
  QUENDRY_TRY(db.exec(kSchemaScript));
  return db;
}

// All three keys are written in one transaction, committed only at the end; an early return leaves
// the transaction uncommitted. The statements sit in inner scopes so they are destroyed before the
// commit. The incarnation is 16 random bytes as 32 lowercase hex digits, new on every call.
Result<void, CacheError> init_cache_meta(sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(auto txn, sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Deferred));
  {
    {
      QUENDRY_TRY_ASSIGN(
          sqlite::Statement s,
          sqlite::Statement::prepare(
              db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('schema_version', ?1)"));
      QUENDRY_TRY(s.bind_text(1, std::to_string(kSchemaVersion)));
      QUENDRY_TRY(run(s));
    }
    QUENDRY_TRY(
        db.exec("INSERT OR REPLACE INTO meta(key, value)\n"
                "         VALUES ('incarnation', (SELECT lower(hex(randomblob(16)))))"));
    {
      QUENDRY_TRY_ASSIGN(
          sqlite::Statement s,
          sqlite::Statement::prepare(
              db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('sqlite_version', ?1)"));
      QUENDRY_TRY(s.bind_text(1, sqlite3_libversion()));
      QUENDRY_TRY(run(s));
    }
  }
  QUENDRY_TRY(txn.commit());
  return {};
}

// An upsert, so the values given at this open replace whatever an earlier open stored; ?2 serves
// both the insert and the update.
Result<void, CacheError> store_versions(FingerprintCache& cache) {
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement s,
      sqlite::Statement::prepare(cache.connection,
                                 "INSERT INTO meta(key, value) VALUES (?1, ?2)\n"
                                 "                 ON CONFLICT(key) DO UPDATE SET value = ?2"));
  const std::pair<const char*, const std::string*> rows[] = {{"pipeline_id", &cache.pipeline_id},
                                                             {"algo_version", &cache.algo_version}};
  for (const auto& [key, value] : rows) {
    // Needed before the second key: the statement has already been stepped to its end by run; on
    // the first pass the reset has nothing to undo.
    s.reset();
    QUENDRY_TRY(s.bind_text(1, key));
    QUENDRY_TRY(s.bind_text(2, *value));
    QUENDRY_TRY(run(s));
  }
  return {};
}

Result<OpenedCache, CacheError> finish_open(sqlite::Connection db, const std::string& path,
                                            const std::string& pipeline_id,
                                            const std::string& algo_version, OpenOutcome outcome) {
  // Rows are found by their file's stable id too, where the path has none (a volume back at
  // another mount point); caches made before the index gain it here.
  QUENDRY_TRY(db.exec("CREATE INDEX IF NOT EXISTS idx_files_file_id ON files(file_id)"));
  // The connection moves into the cache; if storing the versions fails, returning the error drops
  // it.
  OpenedCache opened{FingerprintCache{pipeline_id, algo_version, path, std::move(db)}, outcome};
  QUENDRY_TRY(store_versions(opened.cache));
  return opened;
}

// Removes a file if it is there; a file that is already gone is not a failure.
Result<void, CacheError> remove_if_present(const std::string& path) {
  // AT_FDCWD makes a relative path resolve against the working directory; ENOENT is the only error
  // ignored.
  auto r = sys::unlinkat(AT_FDCWD, path, 0);
  if (!r && r.error().code != ENOENT) return err(CacheError::io(r.error().text()));
  return {};
}

// The database's write-ahead log and its index go with the database: left behind, the log of
// the old file would be taken up by the new one created under the same name.
Result<void, CacheError> remove_with_side_files(const std::string& path) {
  QUENDRY_TRY(remove_if_present(path));
  QUENDRY_TRY(remove_if_present(path + "-wal"));
  QUENDRY_TRY(remove_if_present(path + "-shm"));
  return {};
}

// Moves the unhealthy database aside as the quarantine file, with its log beside it (so the
// quarantined copy stays readable as it was) and its shared-memory index removed.
Result<void, CacheError> quarantine(const std::string& path) {
  // An earlier quarantine copy and its side files are removed first, failures ignored, so the
  // rename below replaces the old copy.
  const std::string target = path + kQuarantineSuffix;
  (void)remove_if_present(target);
  (void)remove_if_present(target + "-wal");
  (void)remove_if_present(target + "-shm");
  // Failure to move the database itself stops the open; nothing else has changed yet.
  auto moved = sys::renameat2(AT_FDCWD, path, AT_FDCWD, target, 0);
  if (!moved) return err(CacheError::io(moved.error().text()));
  // If the log cannot be moved for a reason other than its absence, it is deleted instead so the
  // new database cannot take it up; the shared-memory index is always removed.
  auto wal = sys::renameat2(AT_FDCWD, path + "-wal", AT_FDCWD, target + "-wal", 0);
  if (!wal && wal.error().code != ENOENT) QUENDRY_TRY(remove_if_present(path + "-wal"));
  QUENDRY_TRY(remove_if_present(path + "-shm"));
  return {};
}

Result<OpenedCache, CacheError> recreate_cache(const std::string& path,
                                               const std::string& pipeline_id,
                                               const std::string& algo_version,
                                               OpenOutcome outcome) {
  // Order matters: the old files are gone before the new connection creates the file, then meta is
  // written, then the index and versions.
  QUENDRY_TRY(remove_with_side_files(path));
  QUENDRY_TRY_ASSIGN(sqlite::Connection db, open_main_connection(path));
  QUENDRY_TRY(init_cache_meta(db));
  return finish_open(std::move(db), path, pipeline_id, algo_version, outcome);
}

// A lease whose holder is still alive (or cannot be probed) blocks the open.
Result<void, CacheError> check_liveness(const std::string& path) {
  // A file that cannot be opened read-only, an unreadable lease and an empty lease all let the
  // open go on; only a present lease whose holder is not NotHeld refuses. The probe connection is
  // closed before the holder is checked.
  auto db = sqlite::Connection::open(path, kOpenReadOnly);
  if (!db) return {};
  auto lease = read_phase_lease(*db);
  db->close();
  if (!lease || !lease->has_value()) return {};
  if (holder_alive(path) != HolderState::NotHeld)
    return err(CacheError::held_by_live_writer(**lease));
  return {};
}

bool healthy(const std::string& path) {
  // Read-write without create, so the check never makes a file; an open failure, no row or any
  // answer other than "ok" counts as unhealthy.
  auto db = sqlite::Connection::open(path, kOpenWriteOnly);
  if (!db) return false;
  auto answer = query_text(*db, "PRAGMA quick_check");
  return answer && answer->has_value() && **answer == "ok";
}

Result<OpenedCache, CacheError> open_locked(const std::string& path, const std::string& pipeline_id,
                                            const std::string& algo_version) {
  // Stays Created only when no file was found.
  OpenOutcome outcome = OpenOutcome::Created;
  if (exists(path)) {
    QUENDRY_TRY(check_liveness(path));
    if (healthy(path)) {
      outcome = OpenOutcome::Opened;
    } else {
      QUENDRY_TRY(quarantine(path));
      outcome = OpenOutcome::Quarantined;
    }
  }
  // After a quarantine the name is free, so this creates a new, empty database.
  QUENDRY_TRY_ASSIGN(sqlite::Connection db, open_main_connection(path));
  QUENDRY_TRY_ASSIGN(auto schema,
                     query_text(db, "SELECT value FROM meta WHERE key = 'schema_version'"));
  // No schema_version row means meta was never filled, as in a new file: the keys are written and
  // the outcome kept.
  if (!schema) {
    QUENDRY_TRY(init_cache_meta(db));
  } else if (*schema != std::to_string(kSchemaVersion)) {
    db.close();
    return recreate_cache(path, pipeline_id, algo_version, OpenOutcome::SchemaReset);
  } else {
    QUENDRY_TRY_ASSIGN(auto incarnation,
                       query_text(db, "SELECT value FROM meta WHERE key = 'incarnation'"));
    // A matching schema without an incarnation is also recreated, with its own outcome.
    if (!incarnation) {
      db.close();
      return recreate_cache(path, pipeline_id, algo_version, OpenOutcome::IncarnationReset);
    }
  }
  return finish_open(std::move(db), path, pipeline_id, algo_version, outcome);
}

}  // namespace

Result<OpenedCache, CacheError> open_cache(const std::string& path, const std::string& pipeline_id,
                                           const std::string& algo_version) {
  QUENDRY_TRY_ASSIGN(std::string resolved, resolve_cache_path(path));
  QUENDRY_TRY_ASSIGN(bool network, refuse_network_storage(resolved));
  if (network) return err(CacheError::network_storage(resolved));
  // The arbiter guard lives until open_locked returns, so the whole open runs under it.
  QUENDRY_TRY_ASSIGN(ArbiterGuard arbiter, arbiter_lock(resolved));
  return open_locked(resolved, pipeline_id, algo_version);
}

// No arbiter lock, liveness, health or schema check here; the busy timeout lets lookups wait while
// a writer holds the database.
Result<CacheReader, CacheError> open_cache_read_only(const std::string& path,
                                                     const std::string& pipeline_id,
                                                     const std::string& algo_version) {
  QUENDRY_TRY_ASSIGN(std::string resolved, resolve_cache_path(path));
  QUENDRY_TRY_ASSIGN(sqlite::Connection db, sqlite::Connection::open(resolved, kOpenReadOnly));
  QUENDRY_TRY(db.set_busy_timeout(kBusyTimeoutMs));
  return CacheReader(pipeline_id, algo_version, std::move(db));
}

}  // namespace quendry::cache
