// The run lease of one library: boot, identity and lease lock files, their registry keys and the
// journal's lease_owner record. At most one holder per journal across threads and processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/lease/lock_files.h"
#include "engine/mutate/mutate_error.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/unique_fd.h"

namespace quendry::mutate {

class RunLease {
 public:
  RunLease(RunLease&& o) noexcept;
  RunLease& operator=(RunLease&& o) noexcept;
  RunLease(const RunLease&) = delete;
  RunLease& operator=(const RunLease&) = delete;
  // Releases the lease (record, registry keys, locks, connection); errors are ignored.
  ~RunLease();

  const std::string& lease_lock_path() const { return lease_lock_path_; }
  const std::string& boot_lock_path() const { return boot_lock_path_; }
  // The uuid of the journal this lease was admitted for; journal writes compare it with the
  // Journal they write for.
  const std::string& journal_uuid() const { return journal_uuid_; }
  // The read-write journal connection that took the lease record; every journal write of a run
  // goes through it.
  sqlite::Connection& connection() { return connection_; }
  // When the lease was taken, in nanoseconds since 1970 (the wall clock). A run of this library
  // that stopped before then wrote nothing on disk after it.
  int64_t taken_at_ns() const { return taken_at_ns_; }

 private:
  friend class LeaseAcquisition;
  RunLease() = default;
  void release() noexcept;

  std::string lease_lock_path_;
  std::string boot_lock_path_;
  std::string journal_uuid_;
  std::string boot_key_;
  std::optional<NamedLock> identity_lock_;
  sqlite::Connection connection_;
  UniqueFd lease_lock_;
  UniqueFd boot_lock_;
  bool held_ = false;
  int64_t taken_at_ns_ = 0;
};

// Takes the lease of the library whose anchor path is given (the library root joined with
// "brevalith-journal-anchor"), creating the journal on the first run. Never waits for a lock
// held elsewhere: that is LeaseHeld at once. On failure nothing taken is kept.
Result<RunLease, MutateError> acquire_run_lease(const std::string& anchor_path);
// The same, calling `hook` at each of crash_point::kLease as it is reached.
Result<RunLease, MutateError> acquire_run_lease(const std::string& anchor_path,
                                                const PointHook& hook);

}  // namespace quendry::mutate
