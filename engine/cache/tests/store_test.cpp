// Opening a cache: every open outcome, the refused paths, and the meta keys it keeps.
#include "engine/cache/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cache/internal/files_row.h"
#include "engine/cache/tests/test_support.h"
#include "engine/platform/os_error.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"

namespace quendry::cache {
namespace {

using namespace testing;

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string s(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

std::string random_bytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A closed cache holding `rows` decoded rows.
void make_cache(const std::string& db, int rows) {
  ScanPhase phase = begin_scan(db, "seed", 1000);
  for (int i = 0; i < rows; ++i)
    ASSERT_TRUE(
        queue_outcome(phase, decoded("/p/" + std::to_string(i), static_cast<uint32_t>(i))).ok());
  ASSERT_TRUE(complete_scan(std::move(phase)).ok());
}

int64_t file_rows(const std::string& db_path) {
  sqlite::Connection db = raw_db(db_path);
  return std::stoll(query(db, "SELECT CAST(count(*) AS TEXT) FROM files").value_or("-1"));
}

// The schema is part of every cache on disk: its text may change only together with the schema
// version. Each version is held to the SHA-256 of its text; a new version adds its line here.
struct SchemaDigest {
  int64_t version;
  const char* sha256;
};
constexpr SchemaDigest kSchemaDigests[] = {
    {6, "d298014f84761949e05d5500858f897feeeb5dd9e5922bcde342dfae45551b8a"},
};

TEST(SchemaTest, EachVersionHoldsToTheDigestOfItsText) {
  const SchemaDigest* held = nullptr;
  for (const SchemaDigest& d : kSchemaDigests) {
    EXPECT_LE(d.version, kSchemaVersion) << "a digest for a version newer than the schema's";
    if (d.version == kSchemaVersion) held = &d;
  }
  ASSERT_NE(held, nullptr) << "schema version " << kSchemaVersion
                           << " has no digest: add its line to kSchemaDigests";
  EXPECT_EQ(sha256_hex(kSchemaScript), held->sha256)
      << "the schema text changed but kSchemaVersion is still " << kSchemaVersion
      << ": a new text needs a new version (and its digest here)";
}

// The cache reads and writes `files` through one list of its columns; the list must name every
// column of the table the schema text creates, in its order, with its type and NULL rule.
TEST(SchemaTest, ColumnListMatchesTheFilesTable) {
  auto db = sqlite::Connection::open(":memory:", kOpenMain);
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->exec(kSchemaScript).ok());
  auto s = sqlite::Statement::prepare(
      *db, "SELECT name, type, \"notnull\" OR pk > 0 FROM pragma_table_info('files') ORDER BY cid");
  ASSERT_TRUE(s.ok());
  std::vector<std::string> table, listed;
  for (;;) {
    auto row = s->step();
    ASSERT_TRUE(row.ok());
    if (!*row) break;
    table.push_back(s->column_text(0) + " " + s->column_text(1) +
                    (s->column_int64(2) != 0 ? " NOT NULL" : ""));
  }
  for (const FilesColumn& c : kFilesColumns)
    listed.push_back(std::string(c.name) + " " + std::string(c.sql_type) +
                     (c.nullable ? "" : " NOT NULL"));
  EXPECT_EQ(listed, table);
  // The SELECT list is the same list, spelled once.
  std::string joined;
  for (const FilesColumn& c : kFilesColumns)
    joined += (joined.empty() ? "" : ", ") + std::string(c.name);
  EXPECT_EQ(kFilesColumnList, joined);
}

struct OpenCase {
  const char* name;
  std::function<void(const TempDir&, const std::string& db)> setup;
  OpenOutcome outcome;
  std::function<void(const TempDir&, const std::string& db)> check;
};

// open_cache answers the outcome each existing file calls for, and leaves a usable cache.
TEST(OpenCacheTest, OutcomeTable) {
  static std::string old_incarnation;
  const OpenCase cases[] = {
      {"no file", [](const TempDir&, const std::string&) {}, OpenOutcome::Created,
       [](const TempDir&, const std::string&) {}},
      {"zero-length file", [](const TempDir&, const std::string& db) { write_bytes(db, ""); },
       OpenOutcome::Opened, [](const TempDir&, const std::string&) {}},
      {"healthy cache with rows", [](const TempDir&, const std::string& db) { make_cache(db, 3); },
       OpenOutcome::Opened,
       [](const TempDir&, const std::string& db) { EXPECT_EQ(file_rows(db), 3); }},
      {"random data",
       [](const TempDir&, const std::string& db) {
         write_bytes(db + ".corrupt", "an older quarantined file");
         write_bytes(db, random_bytes(8192));
       },
       OpenOutcome::Quarantined,
       [](const TempDir&, const std::string& db) {
         EXPECT_TRUE(read_bytes(db + ".corrupt") == random_bytes(8192));
         EXPECT_EQ(file_rows(db), 0);
       }},
      {"schema 5",
       [](const TempDir&, const std::string& db) {
         make_cache(db, 2);
         old_incarnation = meta(db, "incarnation").value_or("");
         sqlite::Connection raw = raw_db(db);
         exec(raw, "UPDATE meta SET value = '5' WHERE key = 'schema_version'");
       },
       OpenOutcome::SchemaReset,
       [](const TempDir&, const std::string& db) {
         EXPECT_EQ(file_rows(db), 0);
         EXPECT_NE(meta(db, "incarnation"), old_incarnation);
         EXPECT_EQ(meta(db, "schema_version"), "6");
       }},
      {"schema 6 without incarnation",
       [](const TempDir&, const std::string& db) {
         make_cache(db, 2);
         sqlite::Connection raw = raw_db(db);
         exec(raw, "DELETE FROM meta WHERE key = 'incarnation'");
       },
       OpenOutcome::IncarnationReset,
       [](const TempDir&, const std::string& db) { EXPECT_EQ(file_rows(db), 0); }},
      {"39 symbolic links",
       [](const TempDir& dir, const std::string& db) {
         // db is link 0 -> link 1 -> ... -> link 38 -> real.db
         make_cache((dir / "real.db"), 1);
         for (int i = 38; i >= 0; --i) {
           std::string target = i == 38 ? "real.db" : "link" + std::to_string(i + 1);
           fs::create_symlink(target, i == 0 ? db : (dir / "link" + std::to_string(i)));
         }
       },
       OpenOutcome::Opened,
       [](const TempDir& dir, const std::string&) {
         EXPECT_TRUE(fs::exists((dir / "real.db.arbiter")));
         EXPECT_EQ(file_rows((dir / "real.db")), 1);
       }},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string db = (dir / "cache.db");
    c.setup(dir, db);
    auto opened = open_cache(db, kPipeline, kAlgo);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_EQ(opened->outcome, c.outcome);
    opened->cache.connection.close();
    c.check(dir, db);
    std::string real = opened->cache.path;
    EXPECT_EQ(meta(real, "schema_version"), "6");
    auto inc = meta(real, "incarnation").value_or("");
    EXPECT_EQ(inc.size(), 32u);
    EXPECT_EQ(inc.find_first_not_of("0123456789abcdef"), std::string::npos) << inc;
    EXPECT_TRUE(meta(real, "sqlite_version").has_value());
    EXPECT_EQ(meta(real, "pipeline_id"), kPipeline);
    EXPECT_EQ(meta(real, "algo_version"), kAlgo);
  }
}

// The quarantined file takes its write-ahead log along; the new cache starts empty and nothing
// of the old log reaches it. The log survives the health check here because another
// connection of this process still has the old file open.
TEST(OpenCacheTest, QuarantineTakesTheOldLogAlong) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  make_cache(db, 300);
  // Damage the pages that grew with the rows (the tables' first pages stay intact), so that
  // the health check fails while meta can still be written.
  std::string bytes = read_bytes(db);
  ASSERT_GT(bytes.size(), 16 * 4096u);
  std::string noise = random_bytes(bytes.size() - 10 * 4096);
  bytes.replace(10 * 4096, noise.size(), noise);
  write_bytes(db, bytes);

  sqlite::Connection other = raw_db(db);
  exec(other, "PRAGMA wal_autocheckpoint = 0");
  exec(other, "INSERT INTO meta(key, value) VALUES ('old_marker', 'from the old log')");
  const std::string old_wal = read_bytes(db + "-wal");
  ASSERT_GT(old_wal.size(), 32u);

  auto opened = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->outcome, OpenOutcome::Quarantined);
  opened->cache.connection.close();
  EXPECT_TRUE(fs::exists(db + ".corrupt"));
  EXPECT_TRUE(read_bytes(db + ".corrupt-wal") == old_wal);
  EXPECT_FALSE(fs::exists(db + ".corrupt-shm"));
  EXPECT_EQ(file_rows(db), 0);
  EXPECT_EQ(meta(db, "old_marker"), std::nullopt);
}

int refused_quarantine_rename(int olddir, const char* oldpath, int newdir, const char* newpath,
                              unsigned flags) {
  if (std::string(newpath).ends_with(kQuarantineSuffix)) {
    errno = EACCES;
    return -1;
  }
  return sys::real_table().renameat2(olddir, oldpath, newdir, newpath, flags);
}

// A damaged cache that cannot be moved aside is reported and left exactly as it was; once the
// move works, the next open quarantines it.
TEST(OpenCacheTest, AQuarantineThatCannotMoveTheFileLeavesItInPlace) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  write_bytes(db, random_bytes(8192));
  {
    sys::Table table = sys::real_table();
    table.renameat2 = refused_quarantine_rename;
    sys::ScopedTable scoped(table);
    auto opened = open_cache(db, kPipeline, kAlgo);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "io: " + OsError{EACCES}.text());
  }
  EXPECT_TRUE(read_bytes(db) == random_bytes(8192));
  EXPECT_FALSE(fs::exists(db + ".corrupt"));
  auto opened = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->outcome, OpenOutcome::Quarantined);
}

TEST(OpenCacheTest, ForgetsTheVersionsOfThePreviousOpen) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  make_cache(db, 1);
  auto opened = open_cache(db, "decode/2", "fp/2");
  ASSERT_TRUE(opened.ok());
  opened->cache.connection.close();
  EXPECT_EQ(meta(db, "pipeline_id"), "decode/2");
  EXPECT_EQ(meta(db, "algo_version"), "fp/2");
}

// Paths that can never be a unique database identity are refused with their texts.
TEST(OpenCacheTest, RefusedPaths) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  make_cache(db, 1);

  ASSERT_EQ(::link(db.c_str(), (dir / "second.db").c_str()), 0);
  for (const auto& path : {db, (dir / "second.db")}) {
    auto r = open_cache(path, kPipeline, kAlgo);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, CacheErrorKind::HardLinked);
    EXPECT_EQ(r.error().text(), "refusing hard-linked cache " + path +
                                    " (2 links): the path is not a unique database identity");
    EXPECT_FALSE(open_cache_read_only(path, kPipeline, kAlgo).ok());
  }
  fs::remove((dir / "second.db"));

  // 40 links before a plain file: the 40th hop is refused before the target is looked at.
  fs::create_symlink("cache.db", (dir / "l39"));
  for (int i = 38; i >= 0; --i)
    fs::create_symlink("l" + std::to_string(i + 1), (dir / "l" + std::to_string(i)));
  auto deep = open_cache((dir / "l0"), kPipeline, kAlgo);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind, CacheErrorKind::Io);
  EXPECT_EQ(deep.error().text(), "io: too many symbolic links resolving " + (dir / "l0"));
  EXPECT_TRUE(open_cache((dir / "l1"), kPipeline, kAlgo).ok());

  // A folder is not a database; its links are no reason to call it hard-linked.
  fs::create_directory((dir / "folder.db"));
  auto folder = open_cache((dir / "folder.db"), kPipeline, kAlgo);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().text(), "io: " + os_error_text(EISDIR));

  auto no_name = resolve_cache_path((dir / "nowhere/"));
  ASSERT_FALSE(no_name.ok());
  EXPECT_EQ(no_name.error().text(), "io: database path has no file name");
  auto no_parent = open_cache((dir / "nowhere/cache.db"), kPipeline, kAlgo);
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().kind, CacheErrorKind::Io);
}

TEST(OpenCacheTest, ResolvesToTheCanonicalPath) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink("real", dir / "alias");
  auto missing = resolve_cache_path((dir / "alias/c.db"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, fs::canonical(dir.path()).string() + "/real/c.db");
  fs::create_symlink("real/c.db", dir / "top.db");  // dangling until created
  auto dangling = resolve_cache_path((dir / "top.db"));
  ASSERT_TRUE(dangling.ok());
  EXPECT_EQ(*dangling, fs::canonical(dir.path()).string() + "/real/c.db");
}

TEST(NetworkStorageTest, LocalPathsAndMissingPathsJudgedByTheirAncestor) {
  TempDir dir;
  auto here = refuse_network_storage(dir.path());
  ASSERT_TRUE(here.ok());
  EXPECT_FALSE(*here);
  auto missing = refuse_network_storage((dir / "a/b/c/cache.db"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  EXPECT_TRUE(refuse_network_storage("relative/does/not/exist").ok());
}

// A cache on network storage is refused before any file is made: the file system answers NFS
// (and then SMB2) for the cache's folder, and the open names the path and leaves nothing behind.
TEST(NetworkStorageTest, ACacheOnANetworkFileSystemIsRefusedBeforeAnythingIsCreated) {
  static unsigned long g_magic;
  for (unsigned long magic : {0x6969ul, 0xFE534D42ul}) {
    g_magic = magic;
    TempDir dir;
    sys::Table t = sys::real_table();
    t.statfs = [](const char* p, struct statfs* fs) {
      int rc = sys::real_table().statfs(p, fs);
      fs->f_type = static_cast<decltype(fs->f_type)>(g_magic);
      return rc;
    };
    Result<OpenedCache, CacheError> opened = err(CacheError::io(""));
    {
      sys::ScopedTable scoped(t);
      opened = open_cache(dir / "cache.db", "pipeline", "1");
    }
    ASSERT_FALSE(opened.ok()) << magic;
    EXPECT_EQ(opened.error().kind, CacheErrorKind::NetworkStorage);
    EXPECT_EQ(opened.error().text(), "refusing WAL database on network storage: " +
                                         fs::canonical(dir.path()).string() + "/cache.db");
    EXPECT_TRUE(fs::is_empty(dir.path())) << magic;
  }
}

// A failing statfs is an error of its own, never taken for local storage.
TEST(NetworkStorageTest, AFileSystemThatCannotBeAskedIsAnError) {
  TempDir dir;
  sys::Table t = sys::real_table();
  t.statfs = [](const char*, struct statfs*) {
    errno = EACCES;
    return -1;
  };
  sys::ScopedTable scoped(t);
  auto judged = refuse_network_storage(dir.path());
  ASSERT_FALSE(judged.ok());
  EXPECT_EQ(judged.error().kind, CacheErrorKind::Io);
}

}  // namespace
}  // namespace quendry::cache
