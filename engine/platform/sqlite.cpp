// SQLite connection and statement owners.
#include "engine/platform/sqlite.h"

#include "engine/platform/os_error.h"
#include "engine/platform/sqlite_vfs.h"

#include <limits>
#include <utility>

namespace quendry::sqlite {

namespace {

bool has_system_cause(int code) {
  return (code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN;
}

// The system's errno and the database file behind a failure. Only an I/O or open failure has a
// system cause: the last call of the file layer that failed on this thread.
void add_cause(Failure& f, sqlite3* db) {
  if (has_system_cause(f.code)) f.system_errno = last_failed_errno();
  if (db == nullptr) return;
  if (const char* file = sqlite3_db_filename(db, "main"); file != nullptr) f.database = file;
}

// The connection's extended code when it belongs to rc; the connection's last error may belong
// to an earlier call when rc came from elsewhere.
Failure failure_of(sqlite3* db, int rc) {
  if (db == nullptr) return Failure{rc, sqlite3_errstr(rc)};
  int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  Failure f{code, sqlite3_errmsg(db)};
  add_cause(f, db);
  return f;
}

}  // namespace

bool Failure::disk_full() const {
  if (primary() == SQLITE_FULL) return true;
  return has_system_cause(code) && os_error_kind(system_errno) == OsErrorKind::NoSpace;
}

Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), busy_timeout_ms_(std::exchange(o.busy_timeout_ms_, 0)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    busy_timeout_ms_ = std::exchange(o.busy_timeout_ms_, 0);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  // close_v2: should a statement still be alive, the handle becomes a zombie closed with it
  // instead of leaking.
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Result<Connection, Failure> Connection::open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, vfs_name());
  if (rc != SQLITE_OK) {
    Failure f{rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    if (db != nullptr) f.code = sqlite3_extended_errcode(db);
    add_cause(f, db);
    // A database that never opened has no file name of its own yet: the one asked for, unless
    // it is a URI.
    if (f.database.empty() && name.rfind("file:", 0) != 0) f.database = name;
    sqlite3_close_v2(db);
    return err(std::move(f));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Failure Connection::failure(int rc) const {
  return failure_of(db_, rc);
}

Result<void, Failure> Connection::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

Result<void, Failure> Connection::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return err(failure(rc));
  busy_timeout_ms_ = milliseconds;
  return {};
}

int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

bool Connection::in_transaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

Result<std::optional<std::string>, Failure> Connection::query_text(
    const char* sql, std::optional<std::string_view> param) {
  QUENDRY_TRY_ASSIGN(Statement stmt, Statement::prepare(*this, sql));
  if (param) QUENDRY_TRY(stmt.bind_text(1, *param));
  QUENDRY_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(stmt.column_text(0));
}

Result<Transaction, Failure> Transaction::begin(Connection& db, Mode mode) {
  QUENDRY_TRY(db.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(db);
}

Transaction::Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

Result<void, Failure> Transaction::commit() {
  if (db_ == nullptr) return err(Failure{SQLITE_MISUSE, "no transaction is open"});
  QUENDRY_TRY(db_->exec("COMMIT"));
  db_ = nullptr;
  return {};
}

void Transaction::rollback() {
  // A failed statement may already have ended the transaction (SQLite rolls back on some
  // errors); a second ROLLBACK would only fail.
  if (db_ != nullptr && db_->in_transaction()) (void)db_->exec("ROLLBACK");
  db_ = nullptr;
}

ScopedBusyTimeout::ScopedBusyTimeout(Connection& db, int milliseconds)
    : db_(db), previous_(db.busy_timeout()) {
  (void)db_.set_busy_timeout(milliseconds);
}

ScopedBusyTimeout::~ScopedBusyTimeout() {
  (void)db_.set_busy_timeout(previous_);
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

Result<Statement, Failure> Statement::prepare(const Connection& db, std::string_view sql,
                                              unsigned prepare_flags) {
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return err(Failure{SQLITE_TOOBIG, "statement too long"});
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db.raw(), sql.data(), static_cast<int>(sql.size()), prepare_flags,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return err(db.failure(rc));
  }
  return Statement(db.raw(), stmt);
}

Failure Statement::failure(int rc) const {
  return failure_of(db_, rc);
}

Result<void, Failure> Statement::bind_text(int index, std::string_view value) {
  int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

Result<void, Failure> Statement::bind_int64(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

Result<void, Failure> Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

Result<void, Failure> Statement::bind_blob(int index, std::span<const uint8_t> value) {
  // SQLite reads a null pointer as NULL, so an empty blob points at a byte of its own.
  static const uint8_t kEmpty = 0;
  const void* p = value.empty() ? &kEmpty : value.data();
  int rc = sqlite3_bind_blob64(stmt_, index, p, value.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return err(failure(rc));
  return {};
}

Result<bool, Failure> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Failure f = failure(rc);
  sqlite3_reset(stmt_);
  return err(std::move(f));
}

void Statement::reset() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_type(int index) const {
  return sqlite3_column_type(stmt_, index);
}

int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

std::string_view Statement::column_text_view(int index) const {
  const unsigned char* p = sqlite3_column_text(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  if (p == nullptr || n <= 0) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

std::span<const uint8_t> Statement::column_blob(int index) const {
  const void* p = sqlite3_column_blob(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const uint8_t*>(p), static_cast<size_t>(n)};
}

}  // namespace quendry::sqlite
