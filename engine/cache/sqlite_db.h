// The cache's SQLite connection and statement: the platform's owners, with errors as
// CacheError::Sqlite. Statements must be destroyed before the connection they came from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/cache/cache_error.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::cache {

// The open modes the store uses (SQLite open flags).
inline constexpr int kOpenMain = 0x8046;       // read-write, create, URI names, no mutex
inline constexpr int kOpenReadOnly = 0x8001;   // read-only, no mutex
inline constexpr int kOpenWriteOnly = 0x0002;  // read-write, no create

inline constexpr int kBusyTimeoutMs = 30000;

class Stmt;

class Db {
 public:
  Db() = default;

  static Result<Db, CacheError> open(const std::string& path, int flags);

  bool valid() const { return conn_.valid(); }
  sqlite3* raw() const { return conn_.raw(); }
  void close() { conn_.close(); }

  Result<void, CacheError> busy_timeout(int ms);
  // Runs one or more statements, discarding any rows.
  Result<void, CacheError> exec(const char* sql);
  // `persistent` hints SQLite that the statement is kept and reused many times.
  Result<Stmt, CacheError> prepare(std::string_view sql, bool persistent = false);
  // The first column of the first row of `sql` as text; nullopt when there is no row.
  Result<std::optional<std::string>, CacheError> query_text(const char* sql);
  // BEGIN now; rolled back unless committed.
  Result<sqlite::Transaction, CacheError> begin(sqlite::Transaction::Mode mode);
  sqlite::Connection& connection() { return conn_; }
  // Whether the connection is inside an open transaction.
  bool in_transaction() const;
  // Rolls back an open transaction, ignoring failures (used on error paths).
  void rollback_quietly();
  int64_t changes() const;
  // The connection's current error as CacheError::Sqlite.
  CacheError error() const;

 private:
  explicit Db(sqlite::Connection conn) : conn_(std::move(conn)) {}
  sqlite::Connection conn_;
};

class Stmt {
 public:
  Stmt() = default;

  bool valid() const { return s_.valid(); }

  // Parameters are numbered from 1, as in "?1".
  Result<void, CacheError> bind_null(int i);
  Result<void, CacheError> bind_int(int i, int64_t v);
  Result<void, CacheError> bind_text(int i, std::string_view v);
  Result<void, CacheError> bind_blob(int i, std::span<const uint8_t> v);
  Result<void, CacheError> bind_opt_text(int i, const std::optional<std::string>& v);
  Result<void, CacheError> bind_opt_int(int i, const std::optional<int64_t>& v);

  // true: a row is ready; false: done.
  Result<bool, CacheError> step();
  // Steps to the end (for statements whose rows do not matter).
  Result<void, CacheError> run();
  // Ends the statement's read or write so that it holds no snapshot, and clears bindings.
  void reset() { s_.reset(); }

  int column_type(int i) const { return s_.column_type(i); }  // SQLITE_INTEGER ... SQLITE_NULL
  int64_t column_int(int i) const { return s_.column_int64(i); }
  std::string column_text(int i) const { return s_.column_text(i); }
  // Points into the current row: valid until the next step or reset.
  std::string_view column_text_view(int i) const { return s_.column_text_view(i); }
  std::span<const uint8_t> column_blob(int i) const { return s_.column_blob(i); }

 private:
  friend class Db;
  explicit Stmt(sqlite::Statement s) : s_(std::move(s)) {}
  sqlite::Statement s_;
};

// Resets a statement on every path out of a scope, so that a reused statement never keeps a
// read transaction open (an open read blocks the truncating checkpoint for the busy timeout).
class StmtResetter {
 public:
  explicit StmtResetter(Stmt& s) : s_(s) {}
  ~StmtResetter() { s_.reset(); }
  StmtResetter(const StmtResetter&) = delete;
  StmtResetter& operator=(const StmtResetter&) = delete;

 private:
  Stmt& s_;
};

}  // namespace quendry::cache
