// SQLite connection and statement owners.
#include "crates/cache/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace quendry::cache {

// Moving takes the handle and leaves the source null, so only one Db ever closes a given
// connection.
Db::Db(Db&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}

// Closes this connection before taking the other's. The self check keeps a self-move from closing
// the very handle it would then keep.
Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    close();
    h_ = std::exchange(o.h_, nullptr);
  }
  return *this;
}

Db::~Db() {
  close();
}

void Db::close() {
  // close_v2: should a statement still be alive, the handle becomes a zombie closed with it
  // instead of leaking; every owner here finalizes its statements first.
  if (h_ != nullptr) sqlite3_close_v2(std::exchange(h_, nullptr));
}

// On failure SQLite may still return a handle that carries the message, so the text is read from
// it before it is closed. With no handle, the generic text for the result code is used. Extended
// result codes are switched on for every connection opened here.
Result<Db, CacheError> Db::open(const std::string& path, int flags) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = h != nullptr ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    sqlite3_close_v2(h);
    return err(CacheError::sqlite(std::move(text)));
  }
  sqlite3_extended_result_codes(h, 1);
  return Db(h);
}

// Reads the connection's latest message, so it must be called right after the failing call, before
// another call replaces that message.
CacheError Db::error() const {
  return CacheError::sqlite(h_ != nullptr ? sqlite3_errmsg(h_) : "connection is closed");
}

Result<void, CacheError> Db::busy_timeout(int ms) {
  if (sqlite3_busy_timeout(h_, ms) != SQLITE_OK) return err(error());
  return {};
}

Result<void, CacheError> Db::exec(const char* sql) {
  if (sqlite3_exec(h_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return err(error());
  return {};
}

// A persistent statement tells SQLite it will be kept and reused. Text holding only whitespace or
// comments compiles to no statement, and that is reported as an error rather than returned as a
// null Stmt.
Result<Stmt, CacheError> Db::prepare(std::string_view sql, bool persistent) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(h_, sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &s, nullptr);
  if (rc != SQLITE_OK) return err(error());
  if (s == nullptr) return err(CacheError::sqlite("empty statement"));
  return Stmt(s, h_);
}

// Reads only the first column of the first row. No row gives an empty optional, and a value that
// is not text, including NULL, is an error rather than a converted string.
Result<std::optional<std::string>, CacheError> Db::query_text(const char* sql) {
  QUENDRY_TRY_ASSIGN(Stmt s, prepare(sql));
  QUENDRY_TRY_ASSIGN(bool row, s.step());
  if (!row) return std::optional<std::string>();
  if (s.column_type(0) != SQLITE_TEXT)
    return err(CacheError::sqlite("invalid column type at index 0: expected text"));
  return std::optional<std::string>(s.column_text(0));
}

// SQLite turns autocommit off exactly while a transaction is open, so this is true only inside
// one.
bool Db::in_transaction() const {
  return h_ != nullptr && sqlite3_get_autocommit(h_) == 0;
}

// The rollback's own result is ignored, for error paths where the first error is the one reported.
void Db::rollback_quietly() {
  if (in_transaction()) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int64_t Db::changes() const {
  return sqlite3_changes64(h_);
}

// Stmt keeps the connection pointer only to read error messages from it. It does not own or close
// the connection.
Stmt::Stmt(Stmt&& o) noexcept
    : s_(std::exchange(o.s_, nullptr)), db_(std::exchange(o.db_, nullptr)) {}

// Finalizes its own statement before taking over the other's, so no compiled statement is leaked
// by reassignment.
Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (s_ != nullptr) sqlite3_finalize(s_);
    s_ = std::exchange(o.s_, nullptr);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Stmt::~Stmt() {
  if (s_ != nullptr) sqlite3_finalize(s_);
}

CacheError Stmt::error() const {
  return CacheError::sqlite(sqlite3_errmsg(db_));
}

Result<void, CacheError> Stmt::bind_null(int i) {
  if (sqlite3_bind_null(s_, i) != SQLITE_OK) return err(error());
  return {};
}

Result<void, CacheError> Stmt::bind_int(int i, int64_t v) {
  if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK) return err(error());
  return {};
}

Result<void, CacheError> Stmt::bind_text(int i, std::string_view v) {
  if (sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return err(error());
  return {};
}

Result<void, CacheError> Stmt::bind_blob(int i, std::span<const uint8_t> v) {
  // A zero-length blob must still be a blob, not NULL: SQLite reads a null pointer as NULL.
  static const uint8_t kEmpty = 0;
  const void* p = v.empty() ? &kEmpty : v.data();
  if (sqlite3_bind_blob64(s_, i, p, v.size(), SQLITE_TRANSIENT) != SQLITE_OK) return err(error());
  return {};
}

Result<void, CacheError> Stmt::bind_opt_text(int i, const std::optional<std::string>& v) {
  return v ? bind_text(i, *v) : bind_null(i);
}

Result<void, CacheError> Stmt::bind_opt_int(int i, const std::optional<int64_t>& v) {
  return v ? bind_int(i, *v) : bind_null(i);
}

// Any result other than ROW or DONE, including a busy result once the timeout has run out, becomes
// an error carrying the connection's message.
Result<bool, CacheError> Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(error());
}

// Steps until DONE and discards any rows, for statements that are run only for their effect.
Result<void, CacheError> Stmt::run() {
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

// Clears the bindings as well as resetting, so a reused statement cannot carry a value from its
// last use into a parameter left unbound.
void Stmt::reset() {
  if (s_ == nullptr) return;
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

int Stmt::column_type(int i) const {
  return sqlite3_column_type(s_, i);
}

int64_t Stmt::column_int(int i) const {
  return sqlite3_column_int64(s_, i);
}

// The text pointer is fetched before the byte count, so the count describes the converted text. A
// NULL value gives an empty string.
std::string Stmt::column_text(int i) const {
  const unsigned char* p = sqlite3_column_text(s_, i);
  int n = sqlite3_column_bytes(s_, i);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// The view points into memory SQLite owns. It is valid only until the next step, reset or finalize
// of this statement.
std::string_view Stmt::column_text_view(int i) const {
  const unsigned char* p = sqlite3_column_text(s_, i);
  int n = sqlite3_column_bytes(s_, i);
  if (p == nullptr) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

// NULL and zero-length blobs both yield an empty span.
std::span<const uint8_t> Stmt::column_blob(int i) const {
  const void* p = sqlite3_column_blob(s_, i);
  int n = sqlite3_column_bytes(s_, i);
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const uint8_t*>(p), static_cast<size_t>(n)};
}

}  // namespace quendry::cache
