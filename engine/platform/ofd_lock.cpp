// Open-file-description locks.
#include "engine/platform/ofd_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "engine/platform/syscalls.h"

namespace quendry {

Result<void, LockError> ofd_try_lock_exclusive(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however it grows
  for (;;) {
    // F_OFD_SETLK never waits for a conflicting lock; an EINTR from a signal is retried, not
    // reported.
    if (sys::table().fcntl_lock(fd, F_OFD_SETLK, &fl) == 0) return {};
    int e = errno;
    if (e == EINTR) continue;
    // Either errno can mean that another description holds the lock, so both count as Busy.
    if (e == EAGAIN || e == EACCES) return err(LockError{LockFailure::Busy, OsError{e}});
    return err(LockError{LockFailure::System, OsError{e}});
  }
}

Result<LockedFile, LockError> lock_file_exclusive(const std::string& path) {
  // O_RDWR is needed for a write lock; the descriptor moves into the LockedFile, whose life is the
  // lock's.
  auto fd = sys::open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd) return err(LockError{LockFailure::System, fd.error()});
  auto locked = ofd_try_lock_exclusive(fd->get());
  if (!locked) return err(std::move(locked).error());
  return LockedFile(std::move(fd).value());
}

}  // namespace quendry
