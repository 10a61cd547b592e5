// Exclusive whole-file locks that fail at once: open-file-description locks (F_OFD_SETLK).
// Unlike classic POSIX locks they belong to the open file description, so a second lock in the
// same process conflicts like another process's, and closing an unrelated descriptor on the
// same file does not drop them. The lock lives exactly as long as its LockedFile.
#pragma once

#include <string>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"
#include "engine/platform/unique_fd.h"

namespace quendry {

enum class LockFailure { Busy, System };

struct LockError {
  LockFailure kind = LockFailure::System;
  OsError os;  // for Busy, the EAGAIN/EACCES the kernel answered
};

class LockedFile {
 public:
  LockedFile() = default;
  explicit LockedFile(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// Takes an exclusive lock on the whole of an already open descriptor, failing at once.
Result<void, LockError> ofd_try_lock_exclusive(int fd);

// Opens (creating 0600 if needed, never following a final symlink) and locks `path`.
Result<LockedFile, LockError> lock_file_exclusive(const std::string& path);

}  // namespace quendry
