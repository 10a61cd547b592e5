// Thin wrappers over the system calls the file-touching code uses: EINTR is retried (never for
// close), O_CLOEXEC is always added, and tests can swap the table to inject failures.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"
#include "engine/platform/unique_fd.h"

namespace quendry::sys {

// statx's request for the id the kernel never gives another mount while it runs (6.8 and later;
// newer than Debian 12's headers). An older kernel leaves it out of the answer's mask.
inline constexpr unsigned kStatxMntIdUnique = 0x00004000U;

// The raw calls behind the wrappers. Each returns what the system call returns and leaves errno.
struct Table {
  int (*openat)(int dirfd, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t off);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int dirfd, const char* path, struct stat* st, int flags);
  int (*renameat2)(int olddir, const char* oldpath, int newdir, const char* newpath,
                   unsigned flags);
  int (*linkat)(int olddir, const char* oldpath, int newdir, const char* newpath, int flags);
  int (*unlinkat)(int dirfd, const char* path, int flags);
  int (*mkdirat)(int dirfd, const char* path, mode_t mode);
  int (*fcntl_lock)(int fd, int cmd, struct flock* fl);
  int (*fchmod)(int fd, mode_t mode);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct statx* sx);
  int (*statfs)(const char* path, struct statfs* fs);
  int (*statvfs)(const char* path, struct statvfs* vfs);
  // realpath(3) with a buffer it allocates (freed by the caller with free).
  char* (*realpath)(const char* path, char* resolved);
  ssize_t (*readlinkat)(int dirfd, const char* path, char* buf, size_t n);
  int (*faccessat)(int dirfd, const char* path, int mode, int flags);
  // ioctl with a pointer argument.
  int (*ioctl)(int fd, unsigned long request, void* arg);
  DIR* (*fdopendir)(int fd);
  // Answers nullptr at the end with errno unchanged, or nullptr with errno set on failure.
  dirent* (*readdir)(DIR* dir);
  // Answers 0 or the error number (errno is not used).
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                        void* arg);
};

// The table in force. Tests replace entries through ScopedTable; production never does.
const Table& table();

// Installs a modified table for the life of the object (tests only; not thread-safe to swap).
class ScopedTable {
 public:
  explicit ScopedTable(const Table& replacement);
  ~ScopedTable();
  ScopedTable(const ScopedTable&) = delete;
  ScopedTable& operator=(const ScopedTable&) = delete;

 private:
  Table previous_;
};

// The table of real system calls.
const Table& real_table();

Result<UniqueFd, OsError> open(const std::string& path, int flags, mode_t mode = 0);
Result<UniqueFd, OsError> openat(int dirfd, const std::string& path, int flags, mode_t mode = 0);
Result<struct stat, OsError> fstat(int fd);
Result<struct stat, OsError> stat(const std::string& path);
Result<struct stat, OsError> lstat(const std::string& path);
Result<void, OsError> fsync(int fd);
// Reads until n bytes or end of file; returns the count read.
Result<size_t, OsError> read_full(int fd, void* buf, size_t n);
Result<size_t, OsError> pread_full(int fd, void* buf, size_t n, off_t off);
Result<void, OsError> write_all(int fd, const void* buf, size_t n);
Result<void, OsError> renameat2(int olddir, const std::string& oldpath, int newdir,
                                const std::string& newpath, unsigned flags);
Result<void, OsError> linkat(int olddir, const std::string& oldpath, int newdir,
                             const std::string& newpath, int flags);
Result<void, OsError> unlinkat(int dirfd, const std::string& path, int flags);
Result<void, OsError> mkdirat(int dirfd, const std::string& path, mode_t mode);
Result<void, OsError> fchmod(int fd, mode_t mode);
// Gives the range [offset, offset + length) of the open file blocks of its own (FALLOC_FL_* in
// `mode`), so that a later store into it cannot find the disk full.
Result<void, OsError> fallocate(int fd, int mode, off_t offset, off_t length);
Result<struct statx, OsError> statx(int dirfd, const std::string& path, int flags, unsigned mask);
Result<struct statfs, OsError> statfs(const std::string& path);
Result<struct statvfs, OsError> statvfs(const std::string& path);
// The canonical absolute path (every link and "." or ".." resolved); the file must exist.
Result<std::string, OsError> realpath(const std::string& path);
// The target a symbolic link names, whatever its length.
Result<std::string, OsError> readlink(const std::string& path);
// Whether the effective user may use the path as `mode` says (F_OK, R_OK, W_OK, X_OK).
Result<void, OsError> faccessat(int dirfd, const std::string& path, int mode, int flags);
// The inode flags (FS_IOC_GETFLAGS: immutable, append-only, ...) of an open file.
Result<unsigned, OsError> inode_flags(int fd);

// One entry of a folder listing ("." and ".." left out); `type` is the DT_* value the file
// system gave, DT_UNKNOWN where it gives none.
struct DirEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};
// Every entry of the open folder, in the order the file system lists them. Takes the
// descriptor; a failure part way through is a failure of the whole listing.
Result<std::vector<DirEntry>, OsError> read_dir(UniqueFd folder);

// Reads the first batch of the open folder's entries and no more: proof that the folder can be
// listed, at the cost of one batch however many entries it holds. Takes the descriptor.
Result<void, OsError> read_dir_first_batch(UniqueFd folder);

// fsync of a directory by path (opened O_RDONLY|O_DIRECTORY).
Result<void, OsError> fsync_dir(const std::string& path);

}  // namespace quendry::sys
