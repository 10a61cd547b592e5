// The system-call wrappers and their swappable table.
#include "engine/platform/syscalls.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/platform/unique_fd.h"

namespace quendry {

// Closes the descriptor held (if any) before adopting the new one. Passing -1 closes the current
// descriptor and leaves the object empty.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);  // never retried: the descriptor is gone whatever close says
  fd_ = fd;
}

}  // namespace quendry

namespace quendry::sys {
namespace {

// openat, fcntl and ioctl take variadic arguments, so a fixed-signature function is needed to
// store them in a Table pointer. The other raw_ wrappers forward their arguments unchanged.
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

int raw_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* sx) {
  return ::statx(dirfd, path, flags, mask, sx);
}
int raw_statfs(const char* path, struct statfs* fs) {
  return ::statfs(path, fs);
}
int raw_statvfs(const char* path, struct statvfs* vfs) {
  return ::statvfs(path, vfs);
}
char* raw_realpath(const char* path, char* resolved) {
  return ::realpath(path, resolved);
}
int raw_ioctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg);
}

// The designated initializers follow Table's declaration order, which C++ requires, and every
// member is set. So the real table has no null entry for a wrapper to call.
const Table kReal = {
    .openat = raw_openat,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .fsync = ::fsync,
    .fstat = ::fstat,
    .fstatat = raw_fstatat,
    .renameat2 = raw_renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .mkdirat = ::mkdirat,
    .fcntl_lock = raw_fcntl_lock,
    .fchmod = ::fchmod,
    .fallocate = ::fallocate,
    .statx = raw_statx,
    .statfs = raw_statfs,
    .statvfs = raw_statvfs,
    .realpath = raw_realpath,
    .readlinkat = ::readlinkat,
    .faccessat = ::faccessat,
    .ioctl = raw_ioctl,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .pthread_create = ::pthread_create,
};

// The table in force, read afresh by every wrapper on each call. A ScopedTable swap therefore
// takes effect at the very next call.
Table g_table = kReal;

// Repeats f while it fails with EINTR and returns the first other result untouched. Example: fsync
// answering -1/EINTR, then -1/EINTR, then 0 is called three times and 0 is returned. Relies on f
// setting errno whenever it returns a negative value.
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

// Saving the table in force, rather than kReal, lets scopes nest: if scope A is opened inside B,
// A's destructor restores B's table, and B's restores the real one.
ScopedTable::ScopedTable(const Table& replacement) : previous_(g_table) {
  g_table = replacement;
}
ScopedTable::~ScopedTable() {
  g_table = previous_;
}

// O_CLOEXEC is ORed into every open, so no descriptor opened here survives an exec in a child. On
// success the UniqueFd owns the descriptor and closes it.
Result<UniqueFd, OsError> openat(int dirfd, const std::string& path, int flags, mode_t mode) {
  int fd = retry([&] { return g_table.openat(dirfd, path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return err(last_os_error());
  return UniqueFd(fd);
}

Result<UniqueFd, OsError> open(const std::string& path, int flags, mode_t mode) {
  return openat(AT_FDCWD, path, flags, mode);
}

// Unlike stat and lstat, this calls fstat once, without the EINTR retry.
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

// Short reads are continued from where they stopped. A zero answer is end of file, so the count
// can be less than n. Example: n = 100 on a 60-byte file reads 60, then 0, and answers 60. An
// error part way through drops the bytes already read.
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

// Same as read_full, but each pread starts at off + done. The descriptor's own file offset is
// never moved.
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

// A write that answers 0 bytes is reported as EIO instead of being retried forever.
Result<void, OsError> write_all(int fd, const void* buf, size_t n) {
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = retry([&] { return g_table.write(fd, p + done, n - done); });
    if (r < 0) return err(last_os_error());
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

Result<void, OsError> fallocate(int fd, int mode, off_t offset, off_t length) {
  if (retry([&] { return g_table.fallocate(fd, mode, offset, length); }) != 0)
    return err(last_os_error());
  return {};
}

Result<struct statx, OsError> statx(int dirfd, const std::string& path, int flags, unsigned mask) {
  struct statx sx {};
  if (retry([&] { return g_table.statx(dirfd, path.c_str(), flags, mask, &sx); }) != 0)
    return err(last_os_error());
  return sx;
}

Result<struct statfs, OsError> statfs(const std::string& path) {
  struct statfs fs {};
  if (retry([&] { return g_table.statfs(path.c_str(), &fs); }) != 0) return err(last_os_error());
  return fs;
}

Result<struct statvfs, OsError> statvfs(const std::string& path) {
  struct statvfs vfs {};
  if (retry([&] { return g_table.statvfs(path.c_str(), &vfs); }) != 0) return err(last_os_error());
  return vfs;
}

// errno is cleared first because a null answer with errno still 0 is reported as EIO. The buffer
// realpath allocates is freed by the unique_ptr on every path.
Result<std::string, OsError> realpath(const std::string& path) {
  for (;;) {
    errno = 0;
    std::unique_ptr<char, decltype(&std::free)> resolved(g_table.realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (resolved) return std::string(resolved.get());
    if (errno != EINTR) return err(errno != 0 ? last_os_error() : OsError{EIO});
  }
}

Result<std::string, OsError> readlink(const std::string& path) {
  // A target longer than the buffer fills it exactly: try again with a larger one.
  for (size_t size = 256;; size *= 2) {
    std::string buf(size, '\0');
    ssize_t n = retry([&] { return g_table.readlinkat(AT_FDCWD, path.c_str(), buf.data(), size); });
    if (n < 0) return err(last_os_error());
    // An answer shorter than the buffer is the whole target. Example: a 300-byte target fills the
    // 256-byte buffer exactly, so size doubles to 512, the next call answers 300, and the string
    // is cut to 300. Doubling stops with ENAMETOOLONG once size passes 16 times PATH_MAX.
    if (static_cast<size_t>(n) < size) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (size > static_cast<size_t>(PATH_MAX) * 16) return err(OsError{ENAMETOOLONG});
  }
}

Result<void, OsError> faccessat(int dirfd, const std::string& path, int mode, int flags) {
  if (retry([&] { return g_table.faccessat(dirfd, path.c_str(), mode, flags); }) != 0)
    return err(last_os_error());
  return {};
}

Result<unsigned, OsError> inode_flags(int fd) {
  int flags = 0;  // the kernel reads and writes an int, whatever the request's type says
  if (retry([&] { return g_table.ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0)
    return err(last_os_error());
  // The cast keeps the bit pattern of the int the kernel filled in.
  return static_cast<unsigned>(flags);
}

// fdopendir takes the descriptor only when it succeeds. So `folder` is released only after
// success; on failure its UniqueFd still closes it. Once the DIR exists, DirCloser closes it and
// the descriptor on every return.
Result<std::vector<DirEntry>, OsError> read_dir(UniqueFd folder) {
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, DirCloser> dir(g_table.fdopendir(folder.get()));
  if (!dir) return err(last_os_error());
  (void)folder.release();  // the DIR owns the descriptor now
  std::vector<DirEntry> out;
  for (;;) {
    // Both the end of the listing and a failure answer nullptr, so errno must be cleared before
    // each readdir to tell them apart.
    errno = 0;
    dirent* e = g_table.readdir(dir.get());
    if (e == nullptr) {
      if (errno == EINTR) continue;
      if (errno != 0) return err(last_os_error());
      return out;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back(DirEntry{std::string(name), e->d_type});
  }
}

Result<void, OsError> read_dir_first_batch(UniqueFd folder) {
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, DirCloser> dir(g_table.fdopendir(folder.get()));
  if (!dir) return err(last_os_error());
  (void)folder.release();  // the DIR owns the descriptor now
  // One readdir reads one batch from the system; every folder lists at least "." and "..", so an
  // end at once with no error is as good a proof as an entry.
  for (;;) {
    errno = 0;
    // Success on either an entry or a clean end (errno still 0). Only a non-EINTR error fails.
    if (g_table.readdir(dir.get()) != nullptr || errno == 0) return {};
    if (errno != EINTR) return err(last_os_error());
  }
}

// The descriptor is opened through open, so it gets O_CLOEXEC and is closed when `fd` leaves
// scope, after the fsync answers.
Result<void, OsError> fsync_dir(const std::string& path) {
  auto fd = open(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return err(fd.error());
  return fsync(fd->get());
}

}  // namespace quendry::sys
