// Arbiter, holder file and lease tokens.
#include "engine/cache/internal/guards.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "engine/cache/store.h"
#include "engine/platform/syscalls.h"

namespace quendry::cache {
namespace {

// The counter makes every token unique within the process. Relaxed order suffices because nothing
// else is ordered by it.
std::atomic<uint64_t> g_lease_sequence{0};

}  // namespace

ArbiterGuard::~ArbiterGuard() {
  // A moved-from guard has no valid connection and commits nothing. The COMMIT ends the immediate
  // transaction that held the arbiter.
  if (db_.valid()) (void)db_.exec("COMMIT");
}

Result<ArbiterGuard, CacheError> arbiter_lock(const std::string& resolved_path) {
  QUENDRY_TRY_ASSIGN(sqlite::Connection db,
                     sqlite::Connection::open(resolved_path + kArbiterSuffix, kOpenMain));
  QUENDRY_TRY(db.set_busy_timeout(kBusyTimeoutMs));
  // Takes the database's write lock, waiting up to kBusyTimeoutMs; the lock is kept until the
  // returned guard is destroyed.
  QUENDRY_TRY(db.exec("BEGIN IMMEDIATE"));
  return ArbiterGuard(std::move(db));
}

HolderState holder_alive(const std::string& resolved_path) {
  // O_NOFOLLOW fails on a symbolic link, and the file is created with mode 0600. Any open failure
  // gives Undetermined, as does any lock failure other than Busy.
  auto fd = sys::open(resolved_path + kHolderSuffix, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd) return HolderState::Undetermined;
  auto locked = ofd_try_lock_exclusive(fd->get());
  if (locked) return HolderState::NotHeld;  // closing the probe's descriptor drops it at once
  return locked.error().kind == LockFailure::Busy ? HolderState::Held : HolderState::Undetermined;
}

Result<LockedFile, LockError> lock_holder(const std::string& resolved_path) {
  return lock_file_exclusive(resolved_path + kHolderSuffix);
}

std::string lease_token(std::string_view phase, std::string_view scan_id) {
  // For example, phase "scan", pid 123, sequence 7 and scan id "s1" give "scan:123:lock:7:s1".
  uint64_t seq = g_lease_sequence.fetch_add(1, std::memory_order_relaxed);
  std::string out(phase);
  out += ':';
  out += std::to_string(static_cast<long long>(::getpid()));
  out += ":lock:";
  out += std::to_string(seq);
  out += ':';
  out += scan_id;
  return out;
}

Result<std::optional<std::string>, CacheError> read_phase_lease(sqlite::Connection& db) {
  // Gives nullopt when there is no phase_lease row, and an error when its value is not text.
  return query_text(db, "SELECT value FROM meta WHERE key = 'phase_lease'");
}

}  // namespace quendry::cache
