// Move-only owners of an SQLite connection and of a prepared statement; failures are values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crates/platform/result.h"

namespace quendry::mutate {

// One failed SQLite call: the extended result code and the library's own message.
struct SqliteFailure {
  int code = SQLITE_ERROR;  // extended result code
  std::string message;      // sqlite3_errmsg / sqlite3_errstr text

  int primary() const { return code & 0xff; }
  bool busy_or_locked() const { return primary() == SQLITE_BUSY || primary() == SQLITE_LOCKED; }
  const std::string& text() const { return message; }
};

class SqliteDb {
 public:
  SqliteDb() = default;
  SqliteDb(SqliteDb&& o) noexcept;
  SqliteDb& operator=(SqliteDb&& o) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  // sqlite3_open_v2 with the given SQLITE_OPEN_* flags; the handle is closed on failure.
  static Result<SqliteDb, SqliteFailure> open(const std::string& name, int flags);

  sqlite3* raw() const { return db_; }
  bool valid() const { return db_ != nullptr; }

  // Runs a batch of statements (sqlite3_exec), discarding any rows.
  Result<void, SqliteFailure> exec(const char* sql);
  Result<void, SqliteFailure> set_busy_timeout(int milliseconds);
  // Rows changed by the most recent INSERT/UPDATE/DELETE on this connection.
  int64_t changes() const;
  // The failure the connection reports for result code rc.
  SqliteFailure failure(int rc) const;

  // The first column of the first row of a one-parameter-or-none query, as text; nothing when
  // there is no row. A NULL value reads as the empty text.
  Result<std::optional<std::string>, SqliteFailure> query_text(
      const char* sql, std::optional<std::string_view> param = std::nullopt);

  // Closes now (what the destructor would do).
  void close();

 private:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  static Result<Statement, SqliteFailure> prepare(const SqliteDb& db, std::string_view sql);

  // Parameters are numbered from 1, as SQLite numbers them.
  Result<void, SqliteFailure> bind_text(int index, std::string_view value);
  Result<void, SqliteFailure> bind_int64(int index, int64_t value);
  Result<void, SqliteFailure> bind_null(int index);
  // true: a row is ready; false: the statement is done.
  Result<bool, SqliteFailure> step();
  void reset();

  // Columns are numbered from 0.
  bool column_is_null(int index) const;
  std::string column_text(int index) const;
  int64_t column_int64(int index) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quendry::mutate
