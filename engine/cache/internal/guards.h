// The cross-process guards of a cache: the arbiter database (held while a cache is opened or a
// phase begins), the holder file (locked for the life of a phase) and lease tokens.
#pragma once

#include <string>
#include <string_view>

#include "engine/cache/cache_error.h"
#include "engine/cache/internal/sql.h"
#include "engine/platform/ofd_lock.h"
#include "engine/platform/result.h"

namespace quendry::cache {

// Held with "BEGIN IMMEDIATE"; released (COMMIT, failures ignored, then closed) on destruction.
class ArbiterGuard {
 public:
  explicit ArbiterGuard(sqlite::Connection db) : db_(std::move(db)) {}
  ArbiterGuard(ArbiterGuard&&) noexcept = default;
  ArbiterGuard& operator=(ArbiterGuard&&) = delete;
  ~ArbiterGuard();

 private:
  sqlite::Connection db_;
};

// Waits up to the busy timeout for another connection of any process to release the arbiter.
Result<ArbiterGuard, CacheError> arbiter_lock(const std::string& resolved_path);

enum class HolderState { NotHeld, Held, Undetermined };

// Probes the holder lock without keeping it.
HolderState holder_alive(const std::string& resolved_path);

// Opens (creating) and locks the holder file. The lock is an open-file-description lock, so a
// second phase in this very process is refused like another process's.
Result<LockedFile, LockError> lock_holder(const std::string& resolved_path);

// "{phase}:{pid}:lock:{sequence}:{scan_id}", the sequence from one process-wide counter.
std::string lease_token(std::string_view phase, std::string_view scan_id);

// The phase_lease value, or nullopt when there is none.
Result<std::optional<std::string>, CacheError> read_phase_lease(sqlite::Connection& db);

}  // namespace quendry::cache
