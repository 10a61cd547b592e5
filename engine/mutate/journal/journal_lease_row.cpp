// The lease_owner record: taking it over, giving it back, and opening a journal to take it.
#include "engine/mutate/journal/journal_lease_row.h"

#include <charconv>

#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/journal/journal.h"

namespace quendry::mutate {
namespace {

// A read failure before the transaction: a writer holding the journal longer than the short
// timeout reads as an incomplete checkpoint (busy, log unknown).
JournalError busy_mapping(sqlite::Failure f) {
  if (f.busy_or_locked()) return JournalError::CheckpointIncomplete{1, -1};
  return f;
}

// Runs a one-or-two-parameter write and answers the rows it changed.
Result<int64_t, sqlite::Failure> run_write(sqlite::Connection& db, const char* sql,
                                           const std::string& first, const std::string* second) {
  auto stmt = sqlite::Statement::prepare(db, sql);
  if (!stmt) return err(std::move(stmt).error());
  QUENDRY_TRY(stmt->bind_text(1, first));
  if (second != nullptr) QUENDRY_TRY(stmt->bind_text(2, *second));
  auto done = stmt->step();
  if (!done) return err(std::move(done).error());
  return db.changes();
}

constexpr const char* kFirstOwner =
    "INSERT INTO meta(key, value) VALUES ('lease_owner', ?1)\n"
    "                     ON CONFLICT(key) DO NOTHING";
constexpr const char* kTakeOver =
    "UPDATE meta SET value = ?1 WHERE key = 'lease_owner' AND value = ?2";
constexpr const char* kRestoreOwner =
    "INSERT INTO meta(key, value) VALUES ('lease_owner', ?1)\n"
    "                 ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kOwnerQuery = "SELECT value FROM meta WHERE key = 'lease_owner'";

}  // namespace

LeaseHolder parse_lease_owner(const std::string& value) {
  size_t bar = value.find('|');
  if (bar == std::string::npos) return LeaseHolder{value, 0};
  LeaseHolder h{value.substr(0, bar), 0};
  std::string_view digits = std::string_view(value).substr(bar + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  uint32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) h.pid = pid;
  return h;
}

Result<std::optional<LeaseHolder>, JournalError> take_lease_row(
    sqlite::Connection& db, const std::string& owner_entry, uint32_t pid, const IsAlive& is_alive,
    const std::optional<std::string>& expected_uuid, const IsOwnEntry& is_own) {
  sqlite::ScopedBusyTimeout short_wait(db, kLeaseRowBusyTimeoutMs);
  if (expected_uuid) {
    auto uuid = db.query_text("SELECT value FROM meta WHERE key = 'journal_uuid'");
    if (!uuid) return err(busy_mapping(std::move(uuid).error()));
    std::string opened = uuid->value_or("");
    if (opened != *expected_uuid) return err(JournalError::PathReplaced{*expected_uuid, opened});
  }
  auto prior = db.query_text(kOwnerQuery);
  if (!prior) return err(busy_mapping(std::move(prior).error()));
  auto txn = sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate);
  if (!txn) return err(busy_mapping(std::move(txn).error()));

  QUENDRY_TRY_ASSIGN(auto current, db.query_text(kOwnerQuery));
  const std::string mine = owner_entry + "|" + std::to_string(pid);

  std::optional<LeaseHolder> holder;
  Result<int64_t, sqlite::Failure> changed = int64_t{0};
  if (!current) {
    changed = run_write(db, kFirstOwner, mine, nullptr);
  } else if (*current == mine && !owner_entry.empty()) {
    changed = run_write(db, kTakeOver, mine, &*current);
  } else {
    LeaseHolder recorded = parse_lease_owner(*current);
    // An empty entry means the holder's lock identity could not be read: it proves nothing,
    // so it never matches (not even another empty entry) and the probe decides. The caller's
    // lock entry written by an earlier version in another form of its id is the caller's too:
    // after the reboot that follows a kill, its process id may belong to anything.
    bool same_entry =
        !recorded.owner_entry.empty() && !owner_entry.empty() &&
        (recorded.owner_entry == owner_entry || (is_own && is_own(recorded.owner_entry)));
    if (!same_entry && is_alive(recorded.pid))
      holder = recorded;
    else
      changed = run_write(db, kTakeOver, mine, &*current);
  }
  if (!holder) {
    if (!changed) return err(std::move(changed).error());
    if (*changed != 1)
      return err(JournalError::TransitionRefused{JournalItemState::Planned, *changed, "<lease>",
                                                 "lease_owner"});
  }
  QUENDRY_TRY(txn->commit());
  if (!holder) {
    if (auto checkpoint = wal_checkpoint_truncate(db); !checkpoint) {
      restore_lease_row(db, *prior);
      return err(std::move(checkpoint).error());
    }
  }
  return holder;
}

void release_lease_row(sqlite::Connection& db, const std::string& owner_entry, uint32_t pid) {
  const std::string mine = owner_entry + "|" + std::to_string(pid);
  (void)run_write(db, "DELETE FROM meta WHERE key = 'lease_owner' AND value = ?1", mine, nullptr);
}

void restore_lease_row(sqlite::Connection& db, const std::optional<std::string>& previous) {
  if (previous)
    (void)run_write(db, kRestoreOwner, *previous, nullptr);
  else
    (void)db.exec("DELETE FROM meta WHERE key = 'lease_owner'");
  // Best effort and without waiting: the reader that just made a checkpoint fail is usually
  // still there, and a TRUNCATE checkpoint would sit out the whole busy timeout for it.
  sqlite::ScopedBusyTimeout no_wait(db, 0);
  (void)db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

Result<OpenedJournal, JournalError> open_existing_journal_rw(
    const std::string& journal_path, const std::string& owner_entry, uint32_t pid,
    const IsAlive& is_alive, const std::optional<std::string>& expected_uuid,
    const IsOwnEntry& is_own) {
  auto db = sqlite::Connection::open(journal_path, detail::kJournalReadWrite);
  if (!db) {
    if (db.error().primary() == SQLITE_CANTOPEN) return err(JournalError::NotInitialised{});
    return err(std::move(db).error());
  }
  QUENDRY_TRY(db->set_busy_timeout(kJournalBusyTimeoutMs));
  QUENDRY_TRY(db->exec("PRAGMA synchronous = FULL"));
  QUENDRY_TRY(verify_physical_id(*db, journal_path));
  auto taken = take_lease_row(*db, owner_entry, pid, is_alive, expected_uuid, is_own);
  if (!taken) return err(std::move(taken).error());
  return OpenedJournal{std::move(db).value(), std::move(taken).value()};
}

}  // namespace quendry::mutate
