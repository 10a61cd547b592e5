// The cache's SQLite connection and statement: errors mapped to CacheError::Sqlite.
#include "engine/cache/sqlite_db.h"

#include <utility>

namespace quendry::cache {

namespace {

// Keeps only the platform failure's message text; the result is always of the Sqlite kind.
CacheError cache_error(const sqlite::Failure& f) {
  return CacheError::sqlite(f.message);
}

// Passes success through as an empty result and turns a failure into CacheError through
// cache_error; each bind_* wrapper below returns through it.
Result<void, CacheError> mapped(Result<void, sqlite::Failure> r) {
  if (!r) return err(cache_error(r.error()));
  return {};
}

}  // namespace

// On failure the platform error is mapped; on success the connection is moved into the private
// constructor, which is the only way to get a Db that owns one.
Result<Db, CacheError> Db::open(const std::string& path, int flags) {
  auto conn = sqlite::Connection::open(path, flags);
  if (!conn) return err(cache_error(conn.error()));
  return Db(std::move(*conn));
}

// A closed connection has no handle to ask sqlite3_errmsg, so a fixed text stands in for it.
CacheError Db::error() const {
  return CacheError::sqlite(valid() ? sqlite3_errmsg(raw()) : "connection is closed");
}

Result<void, CacheError> Db::busy_timeout(int ms) {
  // The failure value is dropped; the text comes from error(), which reads the connection's
  // current SQLite message.
  if (!conn_.set_busy_timeout(ms)) return err(error());
  return {};
}

Result<void, CacheError> Db::exec(const char* sql) {
  if (!conn_.exec(sql)) return err(error());
  return {};
}

Result<Stmt, CacheError> Db::prepare(std::string_view sql, bool persistent) {
  auto s = sqlite::Statement::prepare(conn_, sql, persistent ? SQLITE_PREPARE_PERSISTENT : 0);
  if (!s) return err(cache_error(s.error()));
  // Text that holds no statement (for instance only whitespace) still prepares without error but
  // gives no statement, so it is refused here; every Stmt returned is valid.
  if (!s->valid()) return err(CacheError::sqlite("empty statement"));
  return Stmt(std::move(*s));
}

Result<std::optional<std::string>, CacheError> Db::query_text(const char* sql) {
  QUENDRY_TRY_ASSIGN(Stmt s, prepare(sql));
  QUENDRY_TRY_ASSIGN(bool row, s.step());
  if (!row) return std::optional<std::string>();
  // A NULL or integer first column is an error rather than an empty or converted string.
  if (s.column_type(0) != SQLITE_TEXT)
    return err(CacheError::sqlite("invalid column type at index 0: expected text"));
  return std::optional<std::string>(s.column_text(0));
}

Result<sqlite::Transaction, CacheError> Db::begin(sqlite::Transaction::Mode mode) {
  QUENDRY_TRY_ASSIGN(auto txn, sqlite::Transaction::begin(conn_, mode));
  return txn;
}

bool Db::in_transaction() const {
  return conn_.in_transaction();
}

void Db::rollback_quietly() {
  // Checked first so that ROLLBACK is never issued outside a transaction; its result is ignored
  // even then.
  if (in_transaction()) (void)conn_.exec("ROLLBACK");
}

int64_t Db::changes() const {
  return conn_.changes();
}

Result<void, CacheError> Stmt::bind_null(int i) {
  return mapped(s_.bind_null(i));
}

Result<void, CacheError> Stmt::bind_int(int i, int64_t v) {
  return mapped(s_.bind_int64(i, v));
}

Result<void, CacheError> Stmt::bind_text(int i, std::string_view v) {
  return mapped(s_.bind_text(i, v));
}

Result<void, CacheError> Stmt::bind_blob(int i, std::span<const uint8_t> v) {
  return mapped(s_.bind_blob(i, v));
}

Result<void, CacheError> Stmt::bind_opt_text(int i, const std::optional<std::string>& v) {
  return v ? bind_text(i, *v) : bind_null(i);
}

Result<void, CacheError> Stmt::bind_opt_int(int i, const std::optional<int64_t>& v) {
  return v ? bind_int(i, *v) : bind_null(i);
}

Result<bool, CacheError> Stmt::step() {
  auto row = s_.step();
  if (!row) return err(cache_error(row.error()));
  return *row;
}

// Loops until step reports no row; rows are discarded, and the first error ends the loop and is
// returned.
Result<void, CacheError> Stmt::run() {
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

}  // namespace quendry::cache
