// The system-call wrappers and their swappable table.
#include "crates/platform/syscalls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "crates/platform/unique_fd.h"

namespace quendry {

// Closes any descriptor held, then owns fd; reset(-1) only closes.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);  // never retried: the descriptor is gone whatever close says
  fd_ = fd;
}

}  // namespace quendry

namespace quendry::sys {
namespace {

// Each wrapper gives the table a plain function with a fixed signature to point to.
int raw_openat(int dirfd, const char* path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}
int raw_fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return ::fstatat(dirfd, path, st, flags);
}
int raw_renameat2(int olddir, const char* oldpath, int newdir, const char* newpath,
                  unsigned flags) {
  return ::renameat2(olddir, oldpath, newdir, newpath, flags);
}
int raw_fcntl_lock(int fd, int cmd, struct flock* fl) {
  return ::fcntl(fd, cmd, fl);
}

// Aggregate initialisation is positional, so this order must match Table's field order.
const Table kReal = {
    raw_openat,    ::read,   ::pread,    ::write,   ::fsync,        ::fstat,  raw_fstatat,
    raw_renameat2, ::linkat, ::unlinkat, ::mkdirat, raw_fcntl_lock, ::fchmod,
};

// Every wrapper below reads g_table at call time, so a swap applies to all calls made while a
// ScopedTable lives.
Table g_table = kReal;

// Repeats f while it fails with EINTR. It returns the first success or any other failure, leaving
// errno for last_os_error.
template <class F>
auto retry(F&& f) {
  for (;;) {
    auto r = f();
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

const Table& table() {
  return g_table;
}
const Table& real_table() {
  return kReal;
}

// Saves the table in place and restores it on destruction, so nested ScopedTables unwind in
// reverse order.
ScopedTable::ScopedTable(const Table& replacement) : previous_(g_table) {
  g_table = replacement;
}
ScopedTable::~ScopedTable() {
  g_table = previous_;
}

Result<UniqueFd, OsError> openat(int dirfd, const std::string& path, int flags, mode_t mode) {
  // O_CLOEXEC is always added, so descriptors opened here are not inherited across exec.
  int fd = retry([&] { return g_table.openat(dirfd, path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return err(last_os_error());
  return UniqueFd(fd);
}

Result<UniqueFd, OsError> open(const std::string& path, int flags, mode_t mode) {
  return openat(AT_FDCWD, path, flags, mode);
}

Result<struct stat, OsError> fstat(int fd) {
  struct stat st {};
  if (g_table.fstat(fd, &st) != 0) return err(last_os_error());
  return st;
}

Result<struct stat, OsError> stat(const std::string& path) {
  struct stat st {};
  if (retry([&] { return g_table.fstatat(AT_FDCWD, path.c_str(), &st, 0); }) != 0)
    return err(last_os_error());
  return st;
}

Result<struct stat, OsError> lstat(const std::string& path) {
  struct stat st {};
  if (retry([&] { return g_table.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0)
    return err(last_os_error());
  return st;
}

Result<void, OsError> fsync(int fd) {
  if (retry([&] { return g_table.fsync(fd); }) != 0) return err(last_os_error());
  return {};
}

// Loops over short reads and stops early at end of file. A result below n means EOF: with 10 bytes
// left and n = 16, it returns 10.
Result<size_t, OsError> read_full(int fd, void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = retry([&] { return g_table.read(fd, p + done, n - done); });
    if (r < 0) return err(last_os_error());
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// Same as read_full, but each pread uses off + done, so the file offset is never moved.
Result<size_t, OsError> pread_full(int fd, void* buf, size_t n, off_t off) {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = retry(
        [&] { return g_table.pread(fd, p + done, n - done, off + static_cast<off_t>(done)); });
    if (r < 0) return err(last_os_error());
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

Result<void, OsError> write_all(int fd, const void* buf, size_t n) {
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = retry([&] { return g_table.write(fd, p + done, n - done); });
    if (r < 0) return err(last_os_error());
    // A zero-byte write for a non-empty request makes no progress; it is reported as EIO rather
    // than retried forever.
    if (r == 0) return err(OsError{EIO});
    done += static_cast<size_t>(r);
  }
  return {};
}

Result<void, OsError> renameat2(int olddir, const std::string& oldpath, int newdir,
                                const std::string& newpath, unsigned flags) {
  if (retry([&] {
        return g_table.renameat2(olddir, oldpath.c_str(), newdir, newpath.c_str(), flags);
      }) != 0)
    return err(last_os_error());
  return {};
}

Result<void, OsError> linkat(int olddir, const std::string& oldpath, int newdir,
                             const std::string& newpath, int flags) {
  if (retry([&] {
        return g_table.linkat(olddir, oldpath.c_str(), newdir, newpath.c_str(), flags);
      }) != 0)
    return err(last_os_error());
  return {};
}

Result<void, OsError> unlinkat(int dirfd, const std::string& path, int flags) {
  if (retry([&] { return g_table.unlinkat(dirfd, path.c_str(), flags); }) != 0)
    return err(last_os_error());
  return {};
}

Result<void, OsError> mkdirat(int dirfd, const std::string& path, mode_t mode) {
  if (retry([&] { return g_table.mkdirat(dirfd, path.c_str(), mode); }) != 0)
    return err(last_os_error());
  return {};
}

Result<void, OsError> fchmod(int fd, mode_t mode) {
  if (retry([&] { return g_table.fchmod(fd, mode); }) != 0) return err(last_os_error());
  return {};
}

// A directory is synced through a read-only descriptor, which UniqueFd closes on return.
Result<void, OsError> fsync_dir(const std::string& path) {
  auto fd = open(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return err(fd.error());
  return fsync(fd->get());
}

}  // namespace quendry::sys
