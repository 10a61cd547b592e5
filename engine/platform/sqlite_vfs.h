// The VFS every connection of ours opens through: the system's default unix VFS, with these
// additions. It keeps the descriptor each file was opened with, so a caller can learn which file
// a connection really has open (its device and inode) without knowing SQLite's private file
// layout. It gives every byte of the WAL index it maps blocks of its own, so that a full disk is
// an error, never a SIGBUS. It keeps the errno of the last failed call, so that a failure can say
// what the system answered. And tests can make its writes, syncs and truncations fail, to prove
// that every store reports an I/O failure, loses nothing committed and opens again afterwards.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>

namespace quendry::sqlite {

inline constexpr const char* kVfsName = "quendry";

// Registers the VFS (once per process, thread-safe) and answers its name for sqlite3_open_v2.
const char* vfs_name();

// The descriptor the connection's main database file was opened with; -1 when the connection
// did not open it through this VFS or the descriptor is not known.
int main_file_descriptor(sqlite3* db);

// The errno of the last call through this VFS that failed on the calling thread with an I/O,
// open or disk-full code (0 before any): the system's cause of the failure SQLite reports next.
// sqlite3_system_errno is no substitute: a failed COMMIT does not set it, and it keeps the value
// of an earlier failure of the connection until another one replaces it.
int last_failed_errno();

// The I/O calls a test can make fail.
enum class IoFault {
  Write,     // xWrite answers SQLITE_IOERR_WRITE
  DiskFull,  // xWrite answers SQLITE_FULL
  Sync,      // xSync answers SQLITE_IOERR_FSYNC
};

// While alive, the chosen call fails for every file whose path contains `path_part` (every file
// when empty; a `path_part` ending in "$" must end the path, so "x.db$" names the database file
// but not its "x.db-wal" log), after `skip` such calls have gone through. A ready-made observer
// (below): it takes the VFS's one hook, so it and a ScopedIoObserver are never alive together.
// Tests only.
class ScopedIoFault {
 public:
  ScopedIoFault(IoFault fault, std::string path_part, int skip = 0);
  ~ScopedIoFault();
  ScopedIoFault(const ScopedIoFault&) = delete;
  ScopedIoFault& operator=(const ScopedIoFault&) = delete;

  // How many calls failed so far.
  int failures() const;
};

// The calls that change a file, as a test's file layer sees them.
enum class IoCall {
  Write,     // xWrite
  Truncate,  // xTruncate
  Sync,      // xSync; told again with `done` set once it succeeded
  Delete,    // xDelete (`fd` is -1); told again with `done` set when it also synced the folder
};

// Told before each call with the file's descriptor (-1 when unknown) and path; answering anything
// but SQLITE_OK fails the call with that code instead of making it. Told again after a successful
// Sync, and after a Delete that flushed its folder, with `done` set (the answer is then ignored).
using IoObserver = std::function<int(IoCall call, int fd, const char* path, bool done)>;

// While alive, every call above goes through `observer`: the VFS's one hook, which ScopedIoFault
// also takes (tests only; one at a time).
class ScopedIoObserver {
 public:
  explicit ScopedIoObserver(IoObserver observer);
  ~ScopedIoObserver();
  ScopedIoObserver(const ScopedIoObserver&) = delete;
  ScopedIoObserver& operator=(const ScopedIoObserver&) = delete;
};

}  // namespace quendry::sqlite
