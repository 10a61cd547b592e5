// The VFS every connection opens through, the transaction owner and the scoped busy timeout:
// the recorded descriptor is the database file itself, an abandoned transaction leaves nothing,
// and an injected write or sync failure loses nothing committed.
#include "engine/platform/sqlite_vfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/platform/sqlite.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::sqlite {
namespace {

constexpr int kCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// A failed open is recorded with its text and a default Connection is returned so the test can go
// on.
Connection open_db(const std::string& path) {
  auto db = Connection::open(path, kCreate);
  EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().text());
  return db.ok() ? std::move(db).value() : Connection();
}

// Returns -1 after recording a failure when the count cannot be read, so a broken table never
// passes for an empty one.
int64_t count_rows(Connection& db) {
  auto n = db.query_text("SELECT count(*) FROM t");
  EXPECT_TRUE(n.ok() && *n);
  return n.ok() && *n ? std::stoll(**n) : -1;
}

// Matching device and inode from fstat on the recorded descriptor against stat on the path shows
// the descriptor is the database file itself and not some other file the connection opened.
TEST(SqliteVfs, TheRecordedDescriptorIsTheDatabaseFile) {
  quendry::testing::Scratch scratch;
  const std::string path = scratch / "a.db";
  Connection db = open_db(path);
  ASSERT_TRUE(db.exec("CREATE TABLE t (v)").ok());
  int fd = main_file_descriptor(db.raw());
  ASSERT_GE(fd, 0);
  struct stat by_fd {};
  struct stat by_path {};
  ASSERT_EQ(::fstat(fd, &by_fd), 0);
  ASSERT_EQ(::stat(path.c_str(), &by_path), 0);
  EXPECT_EQ(by_fd.st_dev, by_path.st_dev);
  EXPECT_EQ(by_fd.st_ino, by_path.st_ino);

  // A second connection to another file has its own descriptor.
  Connection other = open_db(scratch / "b.db");
  ASSERT_TRUE(other.exec("CREATE TABLE t (v)").ok());
  EXPECT_NE(main_file_descriptor(other.raw()), fd);
  // A null handle has no descriptor and gives -1.
  EXPECT_EQ(main_file_descriptor(nullptr), -1);
}

// Leaving the first block without commit rolls back, so the insert of 1 is gone and no transaction
// stays open; the deferred one that commits keeps its row, for a count of 1.
TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  quendry::testing::Scratch scratch;
  Connection db = open_db(scratch / "t.db");
  ASSERT_TRUE(db.exec("CREATE TABLE t (v)").ok());
  {
    auto txn = Transaction::begin(db, Transaction::Mode::Immediate);
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)").ok());
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(count_rows(db), 0);
  {
    auto txn = Transaction::begin(db, Transaction::Mode::Deferred);
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)").ok());
    ASSERT_TRUE(txn->commit().ok());
  }
  EXPECT_EQ(count_rows(db), 1);
}

// The scoped timeouts nest: each one restores, when it ends, the value it found, so 250 gives back
// 0 and 0 gives back 30000.
TEST(SqliteBusyTimeout, TheScopedTimeoutGivesThePreviousOneBack) {
  Connection db = open_db(":memory:");
  ASSERT_TRUE(db.set_busy_timeout(30000).ok());
  {
    ScopedBusyTimeout no_wait(db, 0);
    EXPECT_EQ(db.busy_timeout(), 0);
    {
      ScopedBusyTimeout short_wait(db, 250);
      EXPECT_EQ(db.busy_timeout(), 250);
    }
    EXPECT_EQ(db.busy_timeout(), 0);
  }
  EXPECT_EQ(db.busy_timeout(), 30000);
}

struct FaultCase {
  const char* name;
  IoFault fault;
  int expected_primary;
};

class SqliteIoFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SqliteIoFault, TheCommitFailsAndNothingCommittedIsLost) {
  const FaultCase& c = GetParam();
  quendry::testing::Scratch scratch;
  const std::string path = scratch / "f.db";
  {
    Connection db = open_db(path);
    ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                        "CREATE TABLE t (v); INSERT INTO t VALUES (1)")
                    .ok());
    // The fault is set up only after row 1 is committed, so only the transaction adding row 2 runs
    // under it.
    ScopedIoFault fault(c.fault, "f.db");
    auto txn = Transaction::begin(db, Transaction::Mode::Immediate);
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)").ok());
    errno = ENOSPC;  // left by some earlier call: it is not this failure's cause
    auto committed = txn->commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().primary(), c.expected_primary) << committed.error().text();
    // An injected failure carries the errno a real one would, never one left by an earlier call.
    EXPECT_EQ(committed.error().disk_full(), c.fault == IoFault::DiskFull);
    // A failure count above zero shows the injected fault fired, so the failed commit does not
    // come from some other cause.
    EXPECT_GT(fault.failures(), 0);
  }
  // Reopened after the first connection has gone, the file passes integrity_check, holds only row
  // 1 and takes a new write.
  Connection again = open_db(path);
  auto check = again.query_text("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok() && *check);
  EXPECT_EQ(**check, "ok");
  EXPECT_EQ(count_rows(again), 1);
  ASSERT_TRUE(again.exec("INSERT INTO t VALUES (3)").ok());
  EXPECT_EQ(count_rows(again), 2);
}

// The lambda names each instance after its FaultCase name.
INSTANTIATE_TEST_SUITE_P(Faults, SqliteIoFault,
                         ::testing::Values(FaultCase{"write", IoFault::Write, SQLITE_IOERR},
                                           FaultCase{"disk_full", IoFault::DiskFull, SQLITE_FULL},
                                           FaultCase{"fsync", IoFault::Sync, SQLITE_IOERR}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quendry::sqlite
