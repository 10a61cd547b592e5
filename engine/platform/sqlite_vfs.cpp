// The "quendry" VFS: the default unix VFS, forwarding every call, plus the open descriptor of
// each file, blocks of its own for every mapped byte of the WAL index, the cause of the last
// failed call, and the I/O faults tests inject.
#include "engine/platform/sqlite_vfs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/platform/syscalls.h"

namespace quendry::sqlite {
namespace {

// Our file object: our header, then the unix VFS's own file object in the same allocation.
struct ShimFile {
  sqlite3_file base;   // pMethods points at kMethods
  sqlite3_file* real;  // the unix VFS's file, just after this header
  const char* path;    // valid until xClose; null for anonymous temporary files
  int fd;              // the descriptor the unix VFS opened the file with; -1 when unknown
};

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

// The unix VFS makes its system calls through a table of its own. While it opens a file it
// fstat()s the descriptor it will keep, to find the file's lock records: also when it takes over
// a descriptor an earlier connection to the same file left open, where it calls no open() at
// all. Our "fstat" entry notes that descriptor for the file being opened on this thread.
struct PendingOpen {
  int fd;
};
thread_local PendingOpen* t_pending = nullptr;
using FstatFn = int (*)(int, struct stat*);
FstatFn g_next_fstat = nullptr;

int recording_fstat(int fd, struct stat* st) {
  int rc = g_next_fstat(fd, st);
  if (rc == 0 && t_pending != nullptr) t_pending->fd = fd;
  return rc;
}

// The unix VFS grows the WAL index (the -shm file) by writing one byte at the end of each 4 KiB
// page and then stores into it through a shared mapping. On a file system with smaller blocks the
// rest of each page stays a hole, and a store into a hole that finds the disk full is answered by
// the kernel with SIGBUS, which kills the process. So every writable mapping of the index made
// while our xShmMap runs first gets blocks of its own for its whole range: also a range an
// earlier process grew with holes, which this one maps without growing it. When the disk has no
// room for them, the mapping fails with that errno, which the unix VFS answers as an I/O error
// (SQLITE_IOERR_SHMMAP): the statement fails, the process lives. Reading a hole never faults, so
// read-only mappings are left alone; a file system that cannot reserve blocks (EOPNOTSUPP) is
// mapped as the unix VFS always has.
thread_local bool t_mapping_index = false;
using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
MmapFn g_next_mmap = nullptr;

void* reserving_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (t_mapping_index && fd >= 0 && (prot & PROT_WRITE) != 0 && (flags & MAP_SHARED) != 0) {
    auto reserved = sys::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(length));
    if (!reserved && reserved.error().code != EOPNOTSUPP) {
      errno = reserved.error().code;
      return MAP_FAILED;
    }
  }
  return g_next_mmap(addr, length, prot, flags, fd, offset);
}

// The errno of the last call of ours that failed with an I/O, open or disk-full code on this
// thread (last_failed_errno). xGetLastError answers it too, so that sqlite3_system_errno, where
// SQLite sets it, agrees: SQLite asks only after it has cleaned up after the failure, and calls
// made meanwhile may have changed errno.
thread_local int t_failed_errno = 0;

int noted(int rc) {
  switch (rc & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
      t_failed_errno = errno;
      break;
    default:
      break;
  }
  return rc;
}

// An injected failure carries the errno a real one would.
int injected_failure(int rc) {
  errno = (rc & 0xff) == SQLITE_FULL ? ENOSPC : EIO;
  return noted(rc);
}

// --- the one hook a test installs: every file-changing call is told to it first ---
std::mutex g_observer_mutex;  // guards g_observer; held while it runs
IoObserver g_observer;

int observe(IoCall call, int fd, const char* path, bool done) {
  std::lock_guard lock(g_observer_mutex);
  if (!g_observer) return SQLITE_OK;
  return g_observer(call, fd, path, done);
}

void install_observer(IoObserver observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

// --- ScopedIoFault: a hook that fails one kind of call ---
struct FaultState {
  IoFault fault = IoFault::Write;
  std::string path_part;
  int skip = 0;
  int failures = 0;
};
std::mutex g_fault_mutex;  // guards g_fault; taken inside the hook, never the other way round
std::optional<FaultState> g_fault;

// Whether a file's path contains `part`, or ends with it when `part` ends in "$".
bool path_matches(const char* path, const std::string& part) {
  if (path == nullptr) return false;
  if (part.back() != '$') return std::strstr(path, part.c_str()) != nullptr;
  const std::string_view tail(part.data(), part.size() - 1);
  const std::string_view whole(path);
  return whole.size() >= tail.size() && whole.substr(whole.size() - tail.size()) == tail;
}

// The fault's answer to a call about to be made: its code, or SQLITE_OK to call through.
int injected(IoCall call, const char* path, bool done) {
  if (done || (call != IoCall::Write && call != IoCall::Sync)) return SQLITE_OK;
  std::lock_guard lock(g_fault_mutex);
  if (!g_fault) return SQLITE_OK;
  if ((g_fault->fault == IoFault::Sync) != (call == IoCall::Sync)) return SQLITE_OK;
  if (!g_fault->path_part.empty() && !path_matches(path, g_fault->path_part)) return SQLITE_OK;
  if (g_fault->skip > 0) {
    --g_fault->skip;
    return SQLITE_OK;
  }
  ++g_fault->failures;
  switch (g_fault->fault) {
    case IoFault::Write:
      return SQLITE_IOERR_WRITE;
    case IoFault::DiskFull:
      return SQLITE_FULL;
    case IoFault::Sync:
      return SQLITE_IOERR_FSYNC;
  }
  return SQLITE_IOERR;
}

// --- file methods: forwarded to the unix VFS's file ---
ShimFile* shim(sqlite3_file* f) {
  return reinterpret_cast<ShimFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return shim(f)->real;
}

int x_close(sqlite3_file* f) {
  int rc = noted(real(f)->pMethods->xClose(real(f)));
  f->pMethods = nullptr;
  return rc;
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return noted(real(f)->pMethods->xRead(real(f), buf, n, off));
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  if (int rc = observe(IoCall::Write, shim(f)->fd, shim(f)->path, false); rc != SQLITE_OK)
    return injected_failure(rc);
  return noted(real(f)->pMethods->xWrite(real(f), buf, n, off));
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = observe(IoCall::Truncate, shim(f)->fd, shim(f)->path, false); rc != SQLITE_OK)
    return injected_failure(rc);
  return noted(real(f)->pMethods->xTruncate(real(f), size));
}
int x_sync(sqlite3_file* f, int flags) {
  if (int rc = observe(IoCall::Sync, shim(f)->fd, shim(f)->path, false); rc != SQLITE_OK)
    return injected_failure(rc);
  int rc = noted(real(f)->pMethods->xSync(real(f), flags));
  if (rc == SQLITE_OK) (void)observe(IoCall::Sync, shim(f)->fd, shim(f)->path, true);
  return rc;
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return noted(real(f)->pMethods->xFileSize(real(f), size));
}
int x_lock(sqlite3_file* f, int level) {
  return noted(real(f)->pMethods->xLock(real(f), level));
}
int x_unlock(sqlite3_file* f, int level) {
  return noted(real(f)->pMethods->xUnlock(real(f), level));
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return noted(real(f)->pMethods->xCheckReservedLock(real(f), out));
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return noted(real(f)->pMethods->xFileControl(real(f), op, arg));
}
int x_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  t_mapping_index = true;
  int rc = real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
  t_mapping_index = false;
  return noted(rc);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return noted(real(f)->pMethods->xShmLock(real(f), offset, n, flags));
}
void x_shm_barrier(sqlite3_file* f) {
  real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
  return noted(real(f)->pMethods->xShmUnmap(real(f), delete_flag));
}
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return noted(real(f)->pMethods->xFetch(real(f), off, n, out));
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return real(f)->pMethods->xUnfetch(real(f), off, p);
}

const sqlite3_io_methods kMethods = {
    3,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    x_fetch,
    x_unfetch,
};

// --- VFS methods: forwarded to the unix VFS ---
int v_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  ShimFile* s = shim(file);
  s->real = reinterpret_cast<sqlite3_file*>(s + 1);
  s->real->pMethods = nullptr;
  s->path = name;
  s->fd = -1;
  PendingOpen pending{-1};
  t_pending = &pending;
  int rc = noted(g_base->xOpen(g_base, name, s->real, flags, out_flags));
  t_pending = nullptr;
  s->fd = pending.fd;
  // SQLite calls xClose only when pMethods is set; the unix file needs it whenever its own is.
  s->base.pMethods = s->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (int rc = observe(IoCall::Delete, -1, name, false); rc != SQLITE_OK)
    return injected_failure(rc);
  int rc = noted(g_base->xDelete(g_base, name, sync_dir));
  if (rc == SQLITE_OK && sync_dir != 0) (void)observe(IoCall::Delete, -1, name, true);
  return rc;
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return noted(g_base->xAccess(g_base, name, flags, out));
}
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return noted(g_base->xFullPathname(g_base, name, n, out));
}
void* v_dl_open(sqlite3_vfs*, const char* name) {
  return g_base->xDlOpen(g_base, name);
}
void v_dl_error(sqlite3_vfs*, int n, char* out) {
  g_base->xDlError(g_base, n, out);
}
void (*v_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void v_dl_close(sqlite3_vfs*, void* handle) {
  g_base->xDlClose(g_base, handle);
}
int v_randomness(sqlite3_vfs*, int n, char* out) {
  return g_base->xRandomness(g_base, n, out);
}
int v_sleep(sqlite3_vfs*, int microseconds) {
  return g_base->xSleep(g_base, microseconds);
}
int v_current_time(sqlite3_vfs*, double* out) {
  return g_base->xCurrentTime(g_base, out);
}
int v_get_last_error(sqlite3_vfs*, int, char*) {
  return t_failed_errno;
}
int v_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}

[[noreturn]] void cannot_register(const char* why) {
  std::fprintf(stderr, "fatal: the SQLite file layer cannot be set up: %s\n", why);
  std::fflush(stderr);
  std::abort();
}

void register_once() {
  g_base = sqlite3_vfs_find("unix");
  if (g_base == nullptr) cannot_register("no unix VFS");
  if (g_base->iVersion < 2 || g_base->xCurrentTimeInt64 == nullptr ||
      g_base->xSetSystemCall == nullptr || g_base->xGetSystemCall == nullptr)
    cannot_register("the unix VFS is too old");
  g_next_fstat = reinterpret_cast<FstatFn>(g_base->xGetSystemCall(g_base, "fstat"));
  if (g_next_fstat == nullptr) cannot_register("the unix VFS has no fstat call");
  if (g_base->xSetSystemCall(g_base, "fstat",
                             reinterpret_cast<sqlite3_syscall_ptr>(&recording_fstat)) != SQLITE_OK)
    cannot_register("the unix VFS refused the fstat call");
  g_next_mmap = reinterpret_cast<MmapFn>(g_base->xGetSystemCall(g_base, "mmap"));
  if (g_next_mmap == nullptr) cannot_register("the unix VFS has no mmap call");
  if (g_base->xSetSystemCall(g_base, "mmap",
                             reinterpret_cast<sqlite3_syscall_ptr>(&reserving_mmap)) != SQLITE_OK)
    cannot_register("the unix VFS refused the mmap call");

  g_vfs = sqlite3_vfs{};
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_base->szOsFile;
  g_vfs.mxPathname = g_base->mxPathname;
  g_vfs.zName = kVfsName;
  g_vfs.xOpen = v_open;
  g_vfs.xDelete = v_delete;
  g_vfs.xAccess = v_access;
  g_vfs.xFullPathname = v_full_pathname;
  g_vfs.xDlOpen = v_dl_open;
  g_vfs.xDlError = v_dl_error;
  g_vfs.xDlSym = v_dl_sym;
  g_vfs.xDlClose = v_dl_close;
  g_vfs.xRandomness = v_randomness;
  g_vfs.xSleep = v_sleep;
  g_vfs.xCurrentTime = v_current_time;
  g_vfs.xGetLastError = v_get_last_error;
  g_vfs.xCurrentTimeInt64 = v_current_time_int64;
  if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) cannot_register("registration failed");
}

}  // namespace

int last_failed_errno() {
  return t_failed_errno;
}

const char* vfs_name() {
  static std::once_flag once;
  std::call_once(once, register_once);
  return kVfsName;
}

int main_file_descriptor(sqlite3* db) {
  if (db == nullptr) return -1;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &kMethods)
    return -1;
  return shim(file)->fd;
}

ScopedIoFault::ScopedIoFault(IoFault fault, std::string path_part, int skip) {
  {
    std::lock_guard lock(g_fault_mutex);
    g_fault = FaultState{fault, std::move(path_part), skip, 0};
  }
  install_observer(
      [](IoCall call, int, const char* path, bool done) { return injected(call, path, done); });
}

ScopedIoFault::~ScopedIoFault() {
  install_observer(nullptr);
  std::lock_guard lock(g_fault_mutex);
  g_fault.reset();
}

int ScopedIoFault::failures() const {
  std::lock_guard lock(g_fault_mutex);
  return g_fault ? g_fault->failures : 0;
}

ScopedIoObserver::ScopedIoObserver(IoObserver observer) {
  install_observer(std::move(observer));
}

ScopedIoObserver::~ScopedIoObserver() {
  install_observer(nullptr);
}

}  // namespace quendry::sqlite
