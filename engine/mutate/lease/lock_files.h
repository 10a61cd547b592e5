// Lock files that provably guard the file their path names, and the process-wide registry that
// makes a second taker in the same process fail at once.
#pragma once

#include <optional>
#include <string>

#include "engine/mutate/mutate_error.h"
#include "engine/platform/result.h"
#include "engine/platform/unique_fd.h"

namespace quendry::mutate {

// Opens (creating, never truncating, never following a final link) and takes a whole-file OFD
// write lock that fails at once. Answers the locked descriptor only when it is still the file
// the path names; a replaced entry is retried up to 32 times (then LockEntryUnstable). Nothing:
// the lock is held by another open file description (this process or another).
Result<std::optional<UniqueFd>, MutateError> lock_file_exclusive(const std::string& path);

// The registry: one process-wide set of keys under a leaf mutex. insert answers whether the key
// was already present (and then leaves it as it is).
bool lock_registry_insert(const std::string& key);
void lock_registry_remove(const std::string& key);
// Removes both keys under one acquisition of the mutex.
void lock_registry_remove_two(const std::string& first, const std::string& second);
bool lock_registry_contains(const std::string& key);

// A lock taken through the registry under the key "named:" + path. Dropping it removes the key,
// then closes the descriptor (which releases the lock).
class NamedLock {
 public:
  NamedLock(std::string key, std::string path, UniqueFd fd);
  NamedLock(NamedLock&& o) noexcept;
  NamedLock& operator=(NamedLock&& o) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

  const std::string& key() const { return key_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  void release();
  std::string key_;
  std::string path_;
  UniqueFd fd_;
};

// Nothing: the key is present (held in this process) or the file is locked elsewhere.
Result<std::optional<NamedLock>, MutateError> lock_registry_acquire(const std::string& path);

// <locks>/brevalith-inode-<SHA-256("id:" + stable id of the journal file)>.lock; nothing when
// the journal file has no readable identity (for example it does not exist yet).
Result<std::optional<std::string>, MutateError> inode_lock_path(const std::string& journal_path);

}  // namespace quendry::mutate
