// What the cache adds to the platform's SQLite owners: its open modes and busy timeout, the
// strict reading of one text value, optional values bound, a statement stepped to its end, a
// rollback on error paths and a statement reset on every way out of a scope. SQLite failures become
// CacheError::Sqlite through CacheError's own constructor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/cache/cache_error.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::cache {

// The open modes the store uses (SQLite open flags).
inline constexpr int kOpenMain = 0x8046;       // read-write, create, URI names, no mutex
inline constexpr int kOpenReadOnly = 0x8001;   // read-only, no mutex
inline constexpr int kOpenWriteOnly = 0x0002;  // read-write, no create

inline constexpr int kBusyTimeoutMs = 30000;

// The first column of the first row of `sql` as text; nothing when there is no row, an error
// when the value is not text (a NULL or a number where the cache stores text).
inline Result<std::optional<std::string>, CacheError> query_text(sqlite::Connection& db,
                                                                 const char* sql) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement s, sqlite::Statement::prepare(db, sql));
  QUENDRY_TRY_ASSIGN(bool row, s.step());
  if (!row) return std::optional<std::string>();
  if (s.column_type(0) != SQLITE_TEXT)
    return err(CacheError::sqlite("invalid column type at index 0: expected text"));
  return std::optional<std::string>(s.column_text(0));
}

// Binds the value, or NULL when there is none. Parameters are numbered from 1.
inline Result<void, sqlite::Failure> bind_optional(sqlite::Statement& s, int i,
                                                   const std::optional<std::string>& v) {
  return v ? s.bind_text(i, *v) : s.bind_null(i);
}
inline Result<void, sqlite::Failure> bind_optional(sqlite::Statement& s, int i,
                                                   const std::optional<int64_t>& v) {
  return v ? s.bind_int64(i, *v) : s.bind_null(i);
}

// Steps to the end (for statements whose rows do not matter).
inline Result<void, CacheError> run(sqlite::Statement& s) {
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, s.step());
    if (!row) return {};
  }
}

// Rolls back an open transaction, ignoring failures (used on error paths).
inline void rollback_quietly(sqlite::Connection& db) {
  if (db.in_transaction()) (void)db.exec("ROLLBACK");
}

// Resets a statement on every path out of a scope, so that a reused statement never keeps a
// read transaction open (an open read blocks the truncating checkpoint for the busy timeout).
class StatementResetter {
 public:
  explicit StatementResetter(sqlite::Statement& s) : s_(s) {}
  ~StatementResetter() { s_.reset(); }
  StatementResetter(const StatementResetter&) = delete;
  StatementResetter& operator=(const StatementResetter&) = delete;

 private:
  sqlite::Statement& s_;
};

}  // namespace quendry::cache
