// Move-only owners of an SQLite connection and of a prepared statement; failures are values
// carrying the extended result code and the library's own message. Each subsystem maps these
// failures into its own error kinds. Statements must be destroyed before their connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/platform/result.h"

namespace quendry::sqlite {

// One failed SQLite call: the extended result code and the library's own message, the system's
// cause behind an I/O or open failure, and the database file it concerned.
struct Failure {
  int code = SQLITE_ERROR;    // extended result code
  std::string message;        // sqlite3_errmsg / sqlite3_errstr text
  int system_errno = 0;       // the system's errno behind an I/O or open failure; 0 when none
  std::string database = {};  // the main database file's path; "" when not known

  int primary() const { return code & 0xff; }
  bool busy_or_locked() const { return primary() == SQLITE_BUSY || primary() == SQLITE_LOCKED; }
  // Whether the disk holding the database and its side files had no room: SQLite says so for a
  // write that finds it full, but answers a full disk met while growing the WAL index, syncing
  // or creating a side file as an I/O or open failure, whose errno then tells.
  bool disk_full() const;
  const std::string& text() const { return message; }
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // sqlite3_open_v2 with the given SQLITE_OPEN_* flags, extended result codes on; the handle is
  // closed on failure.
  static Result<Connection, Failure> open(const std::string& name, int flags);

  sqlite3* raw() const { return db_; }
  bool valid() const { return db_ != nullptr; }

  // Runs a batch of statements (sqlite3_exec), discarding any rows.
  Result<void, Failure> exec(const char* sql);
  Result<void, Failure> set_busy_timeout(int milliseconds);
  // The timeout last set through set_busy_timeout (0, SQLite's own, until then).
  int busy_timeout() const { return busy_timeout_ms_; }
  // Rows changed by the most recent INSERT/UPDATE/DELETE on this connection.
  int64_t changes() const;
  // Whether the connection is inside an open transaction.
  bool in_transaction() const;
  // The failure the connection reports for result code rc.
  Failure failure(int rc) const;

  // The first column of the first row of a one-parameter-or-none query, as text; nothing when
  // there is no row. A NULL value reads as the empty text.
  Result<std::optional<std::string>, Failure> query_text(
      const char* sql, std::optional<std::string_view> param = std::nullopt);

  // Closes now (what the destructor would do).
  void close();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  int busy_timeout_ms_ = 0;
};

// One transaction: BEGIN through begin(); ROLLBACK (its failure ignored) when destroyed without a
// successful commit, so that nothing of a failed write is left pending on the connection for a
// later statement to commit by accident.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };

  static Result<Transaction, Failure> begin(Connection& db, Mode mode);
  Transaction(Transaction&& o) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // On failure the transaction stays open and is rolled back by rollback() or the destructor.
  Result<void, Failure> commit();
  void rollback();

 private:
  explicit Transaction(Connection& db) : db_(&db) {}
  Connection* db_;
};

// A different busy timeout for one scope; the connection's previous one is back on every way
// out of it.
class ScopedBusyTimeout {
 public:
  ScopedBusyTimeout(Connection& db, int milliseconds);
  ~ScopedBusyTimeout();
  ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
  ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;

 private:
  Connection& db_;
  int previous_;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // sqlite3_prepare_v3 with the given SQLITE_PREPARE_* flags. Text holding no statement (only
  // blanks or comments) gives a statement that is not valid().
  static Result<Statement, Failure> prepare(const Connection& db, std::string_view sql,
                                            unsigned prepare_flags = 0);

  bool valid() const { return stmt_ != nullptr; }
  sqlite3_stmt* raw() const { return stmt_; }

  // Parameters are numbered from 1, as SQLite numbers them.
  Result<void, Failure> bind_text(int index, std::string_view value);
  Result<void, Failure> bind_int64(int index, int64_t value);
  Result<void, Failure> bind_null(int index);
  // A zero-length blob is bound as a blob, never as NULL.
  Result<void, Failure> bind_blob(int index, std::span<const uint8_t> value);
  // true: a row is ready; false: the statement is done. A failed step resets the statement (after
  // taking its failure), so that it holds no snapshot and can be bound and stepped again.
  Result<bool, Failure> step();
  // Ends the statement's read or write so that it holds no snapshot, and clears bindings.
  void reset();

  // Columns are numbered from 0.
  int column_type(int index) const;  // SQLITE_INTEGER ... SQLITE_NULL
  bool column_is_null(int index) const { return column_type(index) == SQLITE_NULL; }
  int64_t column_int64(int index) const;
  std::string column_text(int index) const { return std::string(column_text_view(index)); }
  // Points into the current row: valid until the next step or reset.
  std::string_view column_text_view(int index) const;
  std::span<const uint8_t> column_blob(int index) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Failure failure(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quendry::sqlite
