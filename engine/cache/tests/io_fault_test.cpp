// SQLite I/O failures under the cache (a failed write, a full disk, a failed fsync, injected
// through the VFS): each gives its SQLite text, the batches committed before it stay, and the
// next open and scan work.
#include <gtest/gtest.h>

#include "engine/cache/phase.h"
#include "engine/cache/tests/test_support.h"
#include "engine/platform/sqlite_vfs.h"

namespace quendry::cache {
namespace {

using namespace testing;

struct FaultCase {
  const char* name;
  sqlite::IoFault fault;
  const char* text;
};

class CacheIoFaultTest : public ::testing::TestWithParam<FaultCase> {};

int64_t file_rows(const std::string& db_path) {
  sqlite::Connection db = raw_db(db_path);
  return std::stoll(query(db, "SELECT CAST(count(*) AS TEXT) FROM files").value_or("-1"));
}

TEST_P(CacheIoFaultTest, ABatchFailsWithItsTextAndEarlierBatchesSurvive) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string db = dir / "cache.db";
  {
    ScanPhase phase = begin_scan(db, "scan-a");
    ASSERT_TRUE(queue_outcome(phase, decoded("/lib/a.jpg", 1)).ok());
    ASSERT_TRUE(commit_with_checkpoint(phase, 1, "{}").ok());

    sqlite::ScopedIoFault fault(c.fault, "cache.db");
    ASSERT_TRUE(queue_outcome(phase, decoded("/lib/b.jpg", 2)).ok());
    auto second = commit_with_checkpoint(phase, 2, "{}");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, CacheErrorKind::Sqlite);
    // A full disk names the folder instead of SQLite's text.
    const std::string said = std::string(c.text) == "full"
                                 ? "the disk holding the caches folder " + dir.path() + " is full"
                                 : c.text;
    EXPECT_EQ(second.error().text(), "sqlite: " + said);
    EXPECT_GT(fault.failures(), 0);
  }
  EXPECT_EQ(file_rows(db), 1);
  sqlite::Connection raw = raw_db(db);
  EXPECT_EQ(query(raw, "PRAGMA quick_check"), "ok");

  // The next scan opens the same cache (no quarantine) and writes again.
  auto opened = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->outcome, OpenOutcome::Opened);
  auto phase = begin_scan_phase(std::move(opened->cache), 64, "scan-b");
  ASSERT_TRUE(phase.ok()) << phase.error().text();
  ASSERT_TRUE(queue_outcome(*phase, decoded("/lib/b.jpg", 2)).ok());
  ASSERT_TRUE(complete_scan(std::move(phase).value()).ok());
  EXPECT_EQ(file_rows(db), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CacheIoFaultTest,
    ::testing::Values(FaultCase{"write", sqlite::IoFault::Write, "disk I/O error"},
                      FaultCase{"disk_full", sqlite::IoFault::DiskFull, "full"},
                      FaultCase{"fsync", sqlite::IoFault::Sync, "disk I/O error"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quendry::cache
