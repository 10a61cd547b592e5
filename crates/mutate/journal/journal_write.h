// Internal to the journal record modules: the lease check every write starts with, and an
// immediate transaction that rolls back unless committed.
#pragma once

#include "crates/mutate/journal/journal.h"
#include "crates/mutate/journal/journal_error.h"
#include "crates/mutate/lease/lease.h"
#include "crates/mutate/journal/sqlite_db.h"
#include "crates/platform/result.h"

namespace quendry::mutate::detail {

// NoLease unless the lease was admitted for this very journal; the lease's connection is not
// touched either way.
inline Result<void, JournalError> check_lease(const Journal& journal, const RunLease& lease) {
  if (lease.journal_uuid() != journal.journal_uuid()) return err(JournalError::NoLease{});
  return {};
}

// BEGIN IMMEDIATE on construction through begin(); ROLLBACK (its failure ignored) when destroyed
// without a successful commit, so that nothing of a failed write is left pending on the
// connection for a later statement or the lease release to commit by accident.
class ImmediateTransaction {
 public:
  static Result<ImmediateTransaction, JournalError> begin(SqliteDb& db) {
    auto r = db.exec("BEGIN IMMEDIATE");
    if (!r) return err(journal_sqlite(std::move(r).error()));
    return ImmediateTransaction(db);
  }
  ImmediateTransaction(ImmediateTransaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  ImmediateTransaction& operator=(ImmediateTransaction&&) = delete;
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  ~ImmediateTransaction() { rollback(); }

  Result<void, JournalError> commit() {
    auto r = db_->exec("COMMIT");
    if (!r) return err(journal_sqlite(std::move(r).error()));
    db_ = nullptr;
    return {};
  }
  void rollback() {
    if (db_ != nullptr) (void)db_->exec("ROLLBACK");
    db_ = nullptr;
  }

 private:
  explicit ImmediateTransaction(SqliteDb& db) : db_(&db) {}
  SqliteDb* db_;
};

}  // namespace quendry::mutate::detail
