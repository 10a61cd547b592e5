// Copying a cache: VACUUM INTO a temporary file, a new incarnation, then the name.
#include "engine/cache/cache_copy.h"

#include <fcntl.h>

#include <cerrno>

#include "engine/cache/internal/sql.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/syscalls.h"

namespace quendry::cache {
namespace {

// Removes the copy's file and its SQLite side files (rollback journal, WAL and shared-memory
// index), ignoring every failure, so that nothing is left behind by an interrupted earlier copy or
// by this one.
void remove_quietly(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    (void)sys::unlinkat(AT_FDCWD, path + suffix, 0);
}

// Writes a compacted copy of `from` to `temp` through a read-only connection, so the source is
// never changed; the connection waits up to 5000 ms while the source is busy.
Result<void, CacheError> snapshot(const std::string& from, const std::string& temp) {
  QUENDRY_TRY_ASSIGN(sqlite::Connection source, sqlite::Connection::open(from, kOpenReadOnly));
  QUENDRY_TRY(source.set_busy_timeout(5000));
  QUENDRY_TRY_ASSIGN(sqlite::Statement vacuum,
                     sqlite::Statement::prepare(source, "VACUUM INTO ?1"));
  QUENDRY_TRY(vacuum.bind_text(1, temp));
  QUENDRY_TRY(vacuum.step());
  return {};
}

// In one immediate transaction, gives the copy a fresh random incarnation of 32 lowercase hex
// digits and drops its completion record. The file is opened without create, so a missing snapshot
// fails instead of making an empty database.
Result<void, CacheError> own_incarnation(const std::string& temp) {
  QUENDRY_TRY_ASSIGN(sqlite::Connection copy, sqlite::Connection::open(temp, kOpenWriteOnly));
  QUENDRY_TRY(
      copy.exec("BEGIN IMMEDIATE;"
                "UPDATE meta SET value = lower(hex(randomblob(16))) WHERE key = 'incarnation';"
                "DELETE FROM meta WHERE key = 'completed_scan';"
                "COMMIT;"));
  return {};
}

}  // namespace

Result<void, CacheError> copy_cache(const std::string& from, const std::string& to) {
  const std::string temp = to + ".copying";
  remove_quietly(temp);
  auto made = [&]() -> Result<void, CacheError> {
    QUENDRY_TRY(snapshot(from, temp));
    QUENDRY_TRY(own_incarnation(temp));
    // The copy's bytes are flushed before the rename makes them visible, so a power cut cannot
    // leave a half-written file under `to`.
    if (auto flushed = sys::open(temp, O_RDONLY); flushed) {
      if (auto synced = sys::fsync(flushed->get()); !synced)
        return err(CacheError::io(synced.error().text()));
    }
    // RENAME_NOREPLACE fails when `to` exists, so an existing cache is never overwritten; the
    // parent folder is then synced so the new name itself survives a power cut.
    if (auto placed = sys::renameat2(AT_FDCWD, temp, AT_FDCWD, to, RENAME_NOREPLACE); !placed)
      return err(CacheError::io(placed.error().text()));
    if (auto synced = sys::fsync_dir(parent_folder(to)); !synced)
      return err(CacheError::io(synced.error().text()));
    return {};
  }();
  // After a successful rename nothing is left under `temp`; after a failure this removes the
  // partial copy. It runs on both paths.
  remove_quietly(temp);
  return made;
}

}  // namespace quendry::cache
