// The journal database: URI form, physical identity, checkpoint, opening and creation.
#include "engine/mutate/journal/journal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/journal/journal_run_ends.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {

const char* const kJournalSchema = R"(
CREATE TABLE IF NOT EXISTS meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS runs (
  run_id     TEXT PRIMARY KEY,
  started_at TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS groups (
  run_id          TEXT NOT NULL,
  group_id        TEXT NOT NULL,
  tier            TEXT NOT NULL,
  survivor_path   TEXT NOT NULL,
  survivor_reason TEXT NOT NULL,
  survivor_hash   TEXT NOT NULL,
  member_count    INTEGER NOT NULL,
  PRIMARY KEY (run_id, group_id)
) STRICT;
CREATE TABLE IF NOT EXISTS items (
  run_id       TEXT NOT NULL,
  group_id     TEXT NOT NULL,
  path         TEXT NOT NULL,
  file_id      TEXT,
  size_bytes   INTEGER NOT NULL,
  mtime_ns     INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  state        TEXT NOT NULL,
  detail       TEXT,
  trash_id     TEXT,
  PRIMARY KEY (run_id, group_id, path)
) STRICT;
CREATE INDEX IF NOT EXISTS idx_items_state ON items(state);

-- Copy-to-folder. A SEPARATE table from `items` on
-- purpose: `items` rows in a non-terminal state make a library unresolved and
-- REFUSE the next scan, which is right for an interrupted deletion and wrong
-- for an interrupted copy. A copy removes nothing, so a leftover must be
-- reported loudly and must not stop the user working.
--
-- `dest_path` is the name ACTUALLY used, which differs from the source
-- basename whenever a collision took a numeric suffix — recovery has to name
-- the real file for the report to be actionable.
CREATE TABLE IF NOT EXISTS copies (
  run_id      TEXT NOT NULL,
  source_path TEXT NOT NULL,
  dest_dir    TEXT NOT NULL,
  dest_path   TEXT,
  state       TEXT NOT NULL,
  detail      TEXT,
  PRIMARY KEY (run_id, source_path)
) STRICT;
CREATE INDEX IF NOT EXISTS idx_copies_state ON copies(state);
)";

namespace {

constexpr int kProbe = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

bool no_such_table(const sqlite::Failure& f) {
  return f.message.find("no such table") != std::string::npos;
}

// A signed 64-bit decimal (optional sign, digits only); -1 for anything else.
int64_t parse_version(const std::string& text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return -1;
  for (char c : s)
    if (c < '0' || c > '9') return -1;
  // Parse with the sign so that INT64_MIN is representable.
  std::string signed_text = (negative ? "-" : "") + std::string(s);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return -1;
  return v;
}

Result<sqlite::Connection, JournalError> open_probe(const std::string& journal_path) {
  auto probe = sqlite::Connection::open(
      "file:" + sqlite_uri_for_path(journal_path) + "?immutable=1", kProbe);
  if (!probe) {
    if (probe.error().primary() == SQLITE_CANTOPEN) return err(JournalError::NotInitialised{});
    return err(std::move(probe).error());
  }
  return std::move(probe).value();
}

// The main file alone is the journal only while its log holds nothing newer. A checkpoint that a
// full disk cut short has already written the header, which counts pages the file does not hold
// yet, while the log still holds them: the immutable probe then finds the file "malformed",
// though the journal is whole. Such a journal is read through its log, read-only.
bool main_file_torn(const sqlite::Failure& f) {
  return f.primary() == SQLITE_CORRUPT || f.primary() == SQLITE_NOTADB;
}

Result<sqlite::Connection, JournalError> open_log_reader(const std::string& journal_path) {
  auto reader =
      sqlite::Connection::open("file:" + sqlite_uri_for_path(journal_path) + "?mode=ro", kProbe);
  if (!reader) return err(std::move(reader).error());
  return std::move(reader).value();
}

// One meta value through the probe, or through the log when the probe finds the main file torn
// (the probe is then the log reader).
Result<std::optional<std::string>, sqlite::Failure> probe_meta(sqlite::Connection& probe,
                                                               const std::string& journal_path,
                                                               const std::string& key) {
  const std::string sql = "SELECT value FROM meta WHERE key = '" + key + "'";
  auto value = probe.query_text(sql.c_str());
  if (value || !main_file_torn(value.error())) return value;
  auto reader = open_log_reader(journal_path);
  if (!reader) return value;
  probe = std::move(reader).value();
  return probe.query_text(sql.c_str());
}

// Settings every read-write connection carries. synchronous=FULL is a property of the
// connection, not of the file: a connection without it could lose a committed lease record or
// item state on power loss.
Result<void, JournalError> configure_read_write(sqlite::Connection& db) {
  QUENDRY_TRY(db.set_busy_timeout(kJournalBusyTimeoutMs));
  QUENDRY_TRY(db.exec("PRAGMA synchronous = FULL"));
  return {};
}

Result<void, JournalError> create_journal_schema(sqlite::Connection& db, const std::string& path,
                                                 const std::string& stamp) {
  QUENDRY_TRY(db.set_busy_timeout(kJournalBusyTimeoutMs));
  QUENDRY_TRY(db.exec("PRAGMA journal_mode = WAL"));
  QUENDRY_TRY(db.exec("PRAGMA synchronous = FULL"));
  QUENDRY_TRY(db.exec(kJournalSchema));
  QUENDRY_TRY(db.exec(kResolutionsSchema));
  QUENDRY_TRY(db.exec(kRunEndsSchema));
  QUENDRY_TRY_ASSIGN(auto version,
                     db.query_text("SELECT value FROM meta WHERE key = 'schema_version'"));
  if (!version) {
    QUENDRY_TRY_ASSIGN(auto ins,
                       sqlite::Statement::prepare(
                           db, "INSERT INTO meta(key, value) VALUES ('schema_version', ?1)"));
    QUENDRY_TRY(ins.bind_text(1, std::to_string(kJournalSchemaVersion)));
    QUENDRY_TRY(ins.step());
  } else if (int64_t found = parse_version(*version); found != kJournalSchemaVersion) {
    return err(JournalError::SchemaVersion{found, kJournalSchemaVersion});
  }
  QUENDRY_TRY(
      db.exec("INSERT OR IGNORE INTO meta(key, value)\n"
              "             VALUES ('journal_uuid', lower(hex(randomblob(16))))"));
  {
    QUENDRY_TRY_ASSIGN(
        auto stamp_stmt,
        sqlite::Statement::prepare(
            db, "INSERT OR IGNORE INTO meta(key, value) VALUES ('db_physical_id', ?1)"));
    QUENDRY_TRY(stamp_stmt.bind_text(1, stamp));
    QUENDRY_TRY(stamp_stmt.step());
  }
  QUENDRY_TRY(wal_checkpoint_truncate(db));
  return verify_physical_id(db, path);
}

void unlink_quietly(const std::string& path) {
  (void)sys::unlinkat(AT_FDCWD, path, 0);
}

// Moves the finished journal into place, never over anything that exists there.
Result<void, JournalError> rename_no_replace(const std::string& from, const std::string& to) {
  auto moved = sys::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (moved) return {};
  int code = moved.error().code;
  if (code == EEXIST) return err(JournalError::NotAJournal{});
  if (code != EINVAL && code != ENOSYS) return err(JournalError::Io{moved.error()});
  // File systems without RENAME_NOREPLACE: link() refuses an existing target just as atomically.
  auto linked = sys::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
  if (!linked) {
    if (linked.error().code == EEXIST) return err(JournalError::NotAJournal{});
    return err(JournalError::Io{linked.error()});
  }
  unlink_quietly(from);
  return {};
}

// Builds a complete journal at `temp`: a crash anywhere here leaves only the temporary file,
// never a half-made database at the journal's own path.
Result<void, JournalError> build_journal_at(const std::string& temp) {
  auto fd = sys::open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) return err(JournalError::Io{fd.error()});
  auto stamp = file_id_of_fd(fd->get());
  if (!stamp) return err(JournalError::IdentityUndeterminable{});
  auto db = sqlite::Connection::open(temp, detail::kJournalReadWrite | SQLITE_OPEN_CREATE);
  if (!db) return err(std::move(db).error());
  std::optional<std::string> now = connection_physical_id(*db);
  if (!now) return err(JournalError::IdentityUndeterminable{});
  if (*now != *stamp) return err(JournalError::IsACopy{*stamp, *now});
  // Closed before SQLite takes any lock: closing a descriptor drops every POSIX lock this
  // process holds on the file, SQLite's included.
  fd->reset();
  QUENDRY_TRY(create_journal_schema(*db, temp, *stamp));
  db->close();
  // The log was truncated by the checkpoint and the last connection removes its side files;
  // anything left is empty and named after the temporary path, so it would only litter.
  unlink_quietly(temp + "-wal");
  unlink_quietly(temp + "-shm");
  auto sync_fd = sys::open(temp, O_RDONLY | O_NOFOLLOW);
  if (!sync_fd) return err(JournalError::Io{sync_fd.error()});
  if (auto s = sys::fsync(sync_fd->get()); !s) return err(JournalError::Io{s.error()});
  return {};
}

void remove_temp_journal(const std::string& temp) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink_quietly(temp + suffix);
}

}  // namespace

std::string sqlite_uri_for_path(const std::string& path) {
  std::string text = utf8_lossy(path);
  std::string out;
  out.reserve(text.size());
  // '%' first of all: SQLite decodes %HH in a URI, so an unescaped '%' followed by two hex
  // digits would name another file.
  for (char c : text) {
    if (c == '%')
      out += "%25";
    else if (c == '?')
      out += "%3f";
    else if (c == '#')
      out += "%23";
    else
      out += c;
  }
  return out;
}

namespace {

struct PhysicalIdentity {
  std::string id;
  struct stat st {};
};

std::optional<PhysicalIdentity> connection_physical_identity(const sqlite::Connection& db) {
  if (!db.valid()) return std::nullopt;
  int fd = sqlite::main_file_descriptor(db.raw());
  if (fd < 0) return std::nullopt;
  auto st = sys::fstat(fd);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return PhysicalIdentity{file_id_text(*st, fd, nullptr), *st};
}

}  // namespace

std::optional<std::string> connection_physical_id(const sqlite::Connection& db) {
  auto held = connection_physical_identity(db);
  if (!held) return std::nullopt;
  return std::move(held->id);
}

Result<void, JournalError> wal_checkpoint_truncate(sqlite::Connection& db) {
  sqlite::ScopedBusyTimeout no_wait(db, 0);
  QUENDRY_TRY_ASSIGN(auto stmt, sqlite::Statement::prepare(db, "PRAGMA wal_checkpoint(TRUNCATE)"));
  QUENDRY_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return err(sqlite::Failure{SQLITE_ERROR, "wal_checkpoint returned no row"});
  int64_t busy = stmt.column_int64(0);
  int64_t log = stmt.column_int64(1);
  if (busy != 0 || log != 0) return err(JournalError::CheckpointIncomplete{busy, log});
  return {};
}

Result<Journal, JournalError> open_journal(const std::string& anchor_path,
                                           const std::string& run_id) {
  auto path = journal_path_for_library(anchor_path);
  if (!path) return err(JournalError::NotInitialised{});
  auto db = sqlite::Connection::open(*path, detail::kJournalReadWrite);
  if (!db) {
    // A journal that cannot be opened for want of room is there all the same.
    if (db.error().primary() == SQLITE_CANTOPEN && !db.error().disk_full())
      return err(JournalError::NotInitialised{});
    return err(std::move(db).error());
  }
  QUENDRY_TRY(configure_read_write(*db));
  auto version = db->query_text("SELECT value FROM meta WHERE key = 'schema_version'");
  if (!version) {
    if (no_such_table(version.error())) return err(JournalError::NotInitialised{});
    return err(std::move(version).error());
  }
  if (!*version) return err(JournalError::NotInitialised{});
  if (int64_t found = parse_version(**version); found != kJournalSchemaVersion)
    return err(JournalError::SchemaVersion{found, kJournalSchemaVersion});
  QUENDRY_TRY_ASSIGN(auto uuid,
                     db->query_text("SELECT value FROM meta WHERE key = 'journal_uuid'"));
  if (!uuid) return err(JournalError::NotInitialised{});
  return Journal(run_id, std::move(*uuid), std::move(db).value());
}

Result<std::string, JournalError> read_journal_uuid_immutable(const std::string& journal_path) {
  QUENDRY_TRY_ASSIGN(sqlite::Connection probe, open_probe(journal_path));
  auto uuid = probe_meta(probe, journal_path, "journal_uuid");
  if (!uuid) {
    if (no_such_table(uuid.error())) return err(JournalError::NotInitialised{});
    return err(std::move(uuid).error());
  }
  if (!*uuid) return err(JournalError::NotInitialised{});
  return std::move(**uuid);
}

Result<std::string, JournalError> read_journal_uuid(sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(auto uuid, db.query_text("SELECT value FROM meta WHERE key = 'journal_uuid'"));
  if (!uuid) return err(sqlite::Failure{SQLITE_DONE, "the journal has no journal_uuid record"});
  return std::move(*uuid);
}

Result<void, JournalError> verify_physical_id(sqlite::Connection& db,
                                              const std::string& journal_path) {
  std::optional<PhysicalIdentity> held = connection_physical_identity(db);
  if (!held) return err(JournalError::IdentityUndeterminable{});
  const std::string& id = held->id;
  auto probe = sqlite::Connection::open(
      "file:" + sqlite_uri_for_path(journal_path) + "?immutable=1", kProbe);
  if (!probe) return err(std::move(probe).error());
  std::optional<std::string> path_id = connection_physical_id(*probe);
  if (!path_id) return err(JournalError::IdentityUndeterminable{});
  if (*path_id != id) return err(JournalError::IsACopy{*path_id, id});
  auto stamp = probe_meta(*probe, journal_path, "db_physical_id");
  if (!stamp) return err(std::move(stamp).error());
  if (!*stamp) return err(JournalError::NoPhysicalStamp{});
  // A journal made before volumes were named by their identity carries its device-number id.
  if (!stored_id_names(**stamp, id, held->st)) return err(JournalError::IsACopy{**stamp, id});
  return {};
}

Result<sqlite::Connection, JournalError> open_journal_for_lease(const std::string& journal_path) {
  const std::string parent = parent_folder(journal_path);
  if (auto made = make_folders(parent, 0700); !made) return err(JournalError::Io{made.error()});
  if (auto existing = sys::lstat(journal_path); existing)
    return err(JournalError::NotAJournal{});
  else if (existing.error().code != ENOENT)
    return err(JournalError::Io{existing.error()});

  // Only one creator can be here for this path: the caller holds the path's boot lock. So a
  // temporary file at this fixed name is a leftover of a creator that died, never live work.
  const std::string temp = journal_path + ".creating";
  remove_temp_journal(temp);
  // Side files named after a journal that no longer exists (someone deleted only the database)
  // belong to no one under this boot lock. Left there, SQLite would replay the old log into the
  // new journal: the old uuid, stamp and items would come back inside it.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) unlink_quietly(journal_path + suffix);
  if (auto built = build_journal_at(temp); !built) {
    remove_temp_journal(temp);
    return err(std::move(built).error());
  }
  if (auto placed = rename_no_replace(temp, journal_path); !placed) {
    remove_temp_journal(temp);
    return err(std::move(placed).error());
  }
  // Until the folder is flushed the journal's name may vanish in a power cut, taking with it
  // everything committed into it afterwards: creation has not succeeded before that.
  if (auto s = sys::fsync_dir(parent); !s) return err(JournalError::Io{s.error()});

  auto db = sqlite::Connection::open(journal_path, detail::kJournalReadWrite);
  if (!db) return err(std::move(db).error());
  QUENDRY_TRY(configure_read_write(*db));
  QUENDRY_TRY(verify_physical_id(*db, journal_path));
  return std::move(db).value();
}

}  // namespace quendry::mutate
