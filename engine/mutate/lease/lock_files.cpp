// Lock files proven to guard their path, and the process-wide lock registry.
#include "engine/mutate/lease/lock_files.h"

#include <fcntl.h>

#include <mutex>
#include <set>

#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/ofd_lock.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {
namespace {

constexpr int kLockAttempts = 32;

// A leaf lock: held for one insert or remove, never across a file, SQLite or lock call.
struct Registry {
  std::mutex mutex;
  std::set<std::string> keys;  // guarded by mutex
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: leases may be dropped during exit
  return *r;
}

}  // namespace

Result<std::optional<UniqueFd>, MutateError> lock_file_exclusive(const std::string& path) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    auto fd = sys::open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!fd) return err(MutateError::Io{fd.error(), utf8_lossy(parent_folder(path))});
    // Any failure to lock counts as held elsewhere: the caller refuses rather than waits.
    if (!ofd_try_lock_exclusive(fd->get())) return std::optional<UniqueFd>();
    std::optional<std::string> held = handle_file_id(fd->get());
    std::optional<std::string> named = stable_file_id(path);
    if (held && named && *held == *named) return std::optional<UniqueFd>(std::move(fd).value());
    // The entry was replaced or removed after it was opened: this lock guards nothing that
    // anyone else will open. Closing drops it; try the entry that is there now.
  }
  return err(MutateError::LockEntryUnstable{utf8_lossy(path)});
}

bool lock_registry_insert(const std::string& key) {
  Registry& r = registry();
  std::scoped_lock lock(r.mutex);
  return !r.keys.insert(key).second;
}

void lock_registry_remove(const std::string& key) {
  Registry& r = registry();
  std::scoped_lock lock(r.mutex);
  r.keys.erase(key);
}

void lock_registry_remove_two(const std::string& first, const std::string& second) {
  Registry& r = registry();
  std::scoped_lock lock(r.mutex);
  r.keys.erase(first);
  r.keys.erase(second);
}

bool lock_registry_contains(const std::string& key) {
  Registry& r = registry();
  std::scoped_lock lock(r.mutex);
  return r.keys.count(key) != 0;
}

NamedLock::NamedLock(std::string key, std::string path, UniqueFd fd)
    : key_(std::move(key)), path_(std::move(path)), fd_(std::move(fd)) {}

NamedLock::NamedLock(NamedLock&& o) noexcept
    : key_(std::move(o.key_)), path_(std::move(o.path_)), fd_(std::move(o.fd_)) {}

NamedLock& NamedLock::operator=(NamedLock&& o) noexcept {
  if (this != &o) {
    release();
    key_ = std::move(o.key_);
    path_ = std::move(o.path_);
    fd_ = std::move(o.fd_);
  }
  return *this;
}

NamedLock::~NamedLock() {
  release();
}

void NamedLock::release() {
  // A moved-from lock has no descriptor and owns no key.
  if (!fd_.valid()) return;
  lock_registry_remove(key_);
  fd_.reset();
}

Result<std::optional<NamedLock>, MutateError> lock_registry_acquire(const std::string& path) {
  std::string key = "named:" + utf8_lossy(path);
  if (lock_registry_insert(key)) return std::optional<NamedLock>();
  auto locked = lock_file_exclusive(path);
  if (!locked) {
    lock_registry_remove(key);
    return err(std::move(locked).error());
  }
  if (!*locked) {
    lock_registry_remove(key);
    return std::optional<NamedLock>();
  }
  return std::optional<NamedLock>(NamedLock(std::move(key), path, std::move(**locked)));
}

Result<std::optional<std::string>, MutateError> inode_lock_path(const std::string& journal_path) {
  std::optional<std::string> id = stable_file_id(journal_path);
  if (!id) return std::optional<std::string>();
  auto locks = private_data_dir(kLocksDir);
  if (!locks) return err(std::move(locks).error());
  return std::optional<std::string>(*locks + "/brevalith-inode-" + sha256_hex("id:" + *id) +
                                    ".lock");
}

}  // namespace quendry::mutate
