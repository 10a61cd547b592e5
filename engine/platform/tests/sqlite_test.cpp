// The shared SQLite owners: failures carry the extended code, the library's message and the
// system's cause, a failed step leaves the statement usable again, and an empty blob stays a blob.
#include "engine/platform/sqlite.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/platform/testing/scratch.h"

namespace quendry::sqlite {
namespace {

// On a failed open the test is marked failed but carries on with a default-constructed Connection
// instead of stopping here.
Connection memory_db() {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(db.ok());
  return db.ok() ? std::move(db).value() : Connection();
}

// The folder "missing" does not exist and SQLITE_OPEN_CREATE is not given, so the open fails with
// SQLITE_CANTOPEN and the failure keeps the system's ENOENT and the path it tried.
TEST(SqliteConnection, OpenFailureReportsTheExtendedCodeAndLeavesNothingOpen) {
  quendry::testing::Scratch scratch;
  auto db = Connection::open(scratch / "missing/x.db", SQLITE_OPEN_READWRITE);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().primary(), SQLITE_CANTOPEN);
  EXPECT_FALSE(db.error().text().empty());
  EXPECT_EQ(db.error().database, scratch / "missing/x.db");
  EXPECT_EQ(db.error().system_errno, ENOENT);
  EXPECT_FALSE(db.error().disk_full());
}

// SQLITE_FULL counts even with errno 0; the I/O and open codes listed count only with ENOSPC or
// EDQUOT as the errno, and that errno on a code like SQLITE_CORRUPT or SQLITE_BUSY does not count.
TEST(SqliteFailure, OnlyAFullDiskSaysSo) {
  struct Case {
    int code;
    int system_errno;
    bool full;
  } cases[] = {
      {SQLITE_FULL, 0, true},
      {SQLITE_IOERR_SHMSIZE, ENOSPC, true},
      {SQLITE_IOERR_SHMMAP, EDQUOT, true},
      {SQLITE_IOERR_FSYNC, ENOSPC, true},
      {SQLITE_CANTOPEN, ENOSPC, true},
      {SQLITE_IOERR_WRITE, EIO, false},
      {SQLITE_CANTOPEN, EACCES, false},
      // SQLite keeps the errno of its last I/O or open failure only: no other code has one.
      {SQLITE_CORRUPT, ENOSPC, false},
      {SQLITE_BUSY, ENOSPC, false},
  };
  for (const Case& c : cases) {
    Failure f{c.code, "text", c.system_errno, "/x/a.db"};
    EXPECT_EQ(f.disk_full(), c.full) << c.code << " errno " << c.system_errno;
  }
}

TEST(SqliteStatement, AFailedStepCarriesTheExtendedCodeAndCanBeRunAgain) {
  Connection db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  auto insert = Statement::prepare(db, "INSERT INTO t (k, v) VALUES (?1, ?2)");
  ASSERT_TRUE(insert.ok());
  ASSERT_TRUE(insert->bind_int64(1, 1).ok());
  ASSERT_TRUE(insert->bind_text(2, "a").ok());
  ASSERT_TRUE(insert->step().ok());
  insert->reset();

  // Binding key 1 again repeats the row just inserted, so the step fails with the extended
  // SQLITE_CONSTRAINT_PRIMARYKEY rather than the bare constraint code.
  ASSERT_TRUE(insert->bind_int64(1, 1).ok());
  ASSERT_TRUE(insert->bind_text(2, "b").ok());
  auto dup = insert->step();
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_NE(dup.error().text().find("UNIQUE constraint failed"), std::string::npos)
      << dup.error().text();

  // Without a reset by the caller, new values bind and the statement runs.
  ASSERT_TRUE(insert->bind_int64(1, 2).ok());
  ASSERT_TRUE(insert->bind_text(2, "c").ok());
  ASSERT_TRUE(insert->step().ok());
  auto all = db.query_text("SELECT group_concat(v, ',') FROM t");
  ASSERT_TRUE(all.ok());
  // Only "a" and "c" are stored: the refused "b" left no row, and the run after the failure
  // inserted key 2.
  EXPECT_EQ(*all, std::optional<std::string>("a,c"));
}

// An empty span bound as a blob must stay a blob, with typeof giving "blob" rather than "null",
// while a real NULL reads back as empty text and only column_is_null tells the two apart.
TEST(SqliteStatement, EmptyBlobIsABlobAndNullTextReadsEmpty) {
  Connection db = memory_db();
  auto s = Statement::prepare(db, "SELECT ?1, typeof(?1), ?2");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->bind_blob(1, {}).ok());
  ASSERT_TRUE(s->bind_null(2).ok());
  auto row = s->step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(s->column_type(0), SQLITE_BLOB);
  EXPECT_EQ(s->column_text(1), "blob");
  EXPECT_TRUE(s->column_blob(0).empty());
  EXPECT_TRUE(s->column_is_null(2));
  EXPECT_EQ(s->column_text(2), "");
}

// Text holding only whitespace and a comment prepares without error into a statement that is not
// valid, while a misspelled keyword fails with primary code SQLITE_ERROR and the library's syntax
// message.
TEST(SqliteStatement, TextWithoutAStatementGivesAnInvalidOneAndBadSqlFails) {
  Connection db = memory_db();
  auto blank = Statement::prepare(db, "  -- nothing\n");
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->valid());
  auto bad = Statement::prepare(db, "SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().primary(), SQLITE_ERROR);
  EXPECT_NE(bad.error().text().find("syntax error"), std::string::npos) << bad.error().text();
}

}  // namespace
}  // namespace quendry::sqlite
