// SQLite connection and statement owners.
#include "crates/mutate/sqlite_db.h"

#include <limits>
#include <utility>

namespace quendry::mutate {

// A move leaves the source's handle null, so its destructor's close does nothing.
SqliteDb::SqliteDb(SqliteDb&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

// Self-move is skipped; otherwise the connection held now is closed before the other's is taken
// over.
SqliteDb& SqliteDb::operator=(SqliteDb&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

SqliteDb::~SqliteDb() {
  close();
}

void SqliteDb::close() {
  // sqlite3_close_v2 defers the close until unfinalized statements are gone instead of failing.
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

// On failure SQLite may still hand back a handle. Its message and extended code are read before it
// is closed, and sqlite3_errstr covers the case where no handle was made.
Result<SqliteDb, SqliteFailure> SqliteDb::open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqliteFailure f{rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    if (db != nullptr) f.code = sqlite3_extended_errcode(db);
    sqlite3_close_v2(db);
    return err(std::move(f));
  }
  // Turns on extended result codes, so later errors report the full code rather than only its low
  // byte.
  sqlite3_extended_result_codes(db, 1);
  return SqliteDb(db);
}

// A stored code is kept only if its low byte, the primary code, matches rc. For example, rc 5
// (SQLITE_BUSY) agrees with a stored 517 (SQLITE_BUSY_SNAPSHOT, since 517 & 0xff = 5), so 517 is
// reported.
SqliteFailure SqliteDb::failure(int rc) const {
  if (db_ == nullptr) return SqliteFailure{rc, sqlite3_errstr(rc)};
  int code = sqlite3_extended_errcode(db_);
  // The connection's last error may belong to an earlier call when rc came from elsewhere.
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  return SqliteFailure{code, sqlite3_errmsg(db_)};
}

Result<void, SqliteFailure> SqliteDb::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

Result<void, SqliteFailure> SqliteDb::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

int64_t SqliteDb::changes() const {
  return sqlite3_changes64(db_);
}

// Prepares a fresh statement on each call, binds the one parameter when it is given, and reads
// only the first row. Any further rows are dropped when the statement is finalised on return.
Result<std::optional<std::string>, SqliteFailure> SqliteDb::query_text(
    const char* sql, std::optional<std::string_view> param) {
  auto stmt = Statement::prepare(*this, sql);
  if (!stmt) return err(std::move(stmt).error());
  if (param) QUENDRY_TRY(stmt->bind_text(1, *param));
  auto row = stmt->step();
  if (!row) return err(std::move(row).error());
  // No row gives an empty optional, which stays distinct from a row whose value is empty text.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Result<Statement, SqliteFailure> Statement::prepare(const SqliteDb& db, std::string_view sql) {
  // sqlite3_prepare_v2 takes the length as an int, so longer text is refused before the cast could
  // wrap.
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return err(SqliteFailure{SQLITE_TOOBIG, "statement too long"});
  sqlite3_stmt* stmt = nullptr;
  // Passing the exact length lets sql be a string_view with no terminating NUL. With no tail
  // pointer asked for, only the first statement in sql is compiled.
  int rc = sqlite3_prepare_v2(db.raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return err(db.failure(rc));
  }
  return Statement(db.raw(), stmt);
}

namespace {

// Applies the same low-byte rule as SqliteDb::failure, for a statement that holds only the raw
// handle.
SqliteFailure failure_of(sqlite3* db, int rc) {
  int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  return SqliteFailure{code, sqlite3_errmsg(db)};
}

}  // namespace

Result<void, SqliteFailure> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive the call.
  int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return err(failure_of(db_, rc));
  return {};
}

Result<void, SqliteFailure> Statement::bind_int64(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return err(failure_of(db_, rc));
  return {};
}

Result<void, SqliteFailure> Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return err(failure_of(db_, rc));
  return {};
}

Result<bool, SqliteFailure> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  SqliteFailure f = failure_of(db_, rc);
  // A failed step leaves the statement needing a reset before it can be used again.
  sqlite3_reset(stmt_);
  return err(std::move(f));
}

// Clears bindings as well as rewinding, so a reused statement cannot run with a value left over
// from its previous use.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::string Statement::column_text(int index) const {
  const unsigned char* p = sqlite3_column_text(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  // sqlite3_column_bytes is called after sqlite3_column_text, so the count matches the converted
  // text. A NULL column gives a null pointer and zero bytes, so NULL and empty text both return an
  // empty string.
  if (p == nullptr || n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

}  // namespace quendry::mutate
