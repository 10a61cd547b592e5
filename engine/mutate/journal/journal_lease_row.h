// The journal's lease_owner record: "<owner entry>|<process id>" of the run holding the lease.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/mutate/journal/journal_error.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

inline constexpr int kLeaseRowBusyTimeoutMs = 500;

// A live run that holds the lease on another lock entry.
struct LeaseHolder {
  std::string owner_entry;
  uint32_t pid = 0;
  bool operator==(const LeaseHolder&) const = default;
};

// The caller's liveness probe of a process id.
using IsAlive = std::function<bool(uint32_t)>;

// Whether a recorded owner entry names the caller's own lock entry in another form of its id (an
// earlier version's text for the same lock file); none: only the same text does.
using IsOwnEntry = std::function<bool(const std::string& recorded)>;

// The (entry, pid) a stored value names: the text before the first '|' and a decimal u32 after
// it (0 when missing, not a number or too large).
LeaseHolder parse_lease_owner(const std::string& value);

// Nothing: the record now names the caller (checkpointed into the main file). A LeaseHolder:
// another live run holds the lease on a different lock entry; nothing was written.
Result<std::optional<LeaseHolder>, JournalError> take_lease_row(
    sqlite::Connection& db, const std::string& owner_entry, uint32_t pid, const IsAlive& is_alive,
    const std::optional<std::string>& expected_uuid, const IsOwnEntry& is_own = {});

// Deletes the record only while it still reads "<owner entry>|<pid>"; errors are ignored.
void release_lease_row(sqlite::Connection& db, const std::string& owner_entry, uint32_t pid);

// Puts the record back to a value read earlier (deletes it for none) and checkpoints; ignores
// failures.
void restore_lease_row(sqlite::Connection& db, const std::optional<std::string>& previous);

struct OpenedJournal {
  sqlite::Connection connection;
  std::optional<LeaseHolder> holder;
};

// Opens an existing journal read-write, verifies its identity and takes the lease record.
Result<OpenedJournal, JournalError> open_existing_journal_rw(
    const std::string& journal_path, const std::string& owner_entry, uint32_t pid,
    const IsAlive& is_alive, const std::optional<std::string>& expected_uuid,
    const IsOwnEntry& is_own = {});

}  // namespace quendry::mutate
