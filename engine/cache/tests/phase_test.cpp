// Scan and compare phases: epochs, leases, completion records and their refusals.
#include "engine/cache/phase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "engine/cache/internal/guards.h"
#include "engine/cache/tests/test_support.h"
#include "engine/platform/os_error.h"
#include "engine/platform/syscalls.h"

namespace quendry::cache {
namespace {

using namespace testing;

// Drives the cache's scan and compare phases against a temporary database, then checks what each
// one leaves in meta, in the tables and in the log file. A scan begins through open_cache and a
// lease recorded in meta, queues outcomes, and is then completed, finished without completion, or
// dropped. A compare must present the capability that a completed scan handed out, and that
// capability is checked against the stored completion record. The refusal cases assert the exact
// error text and also that meta is unchanged afterwards, so each begin must undo everything it
// did. meta_keys and the other reads go through a separate raw connection.
std::set<std::string> meta_keys(const std::string& db_path) {
  sqlite::Connection db = raw_db(db_path);
  auto s = sqlite::Statement::prepare(db, "SELECT key FROM meta");
  EXPECT_TRUE(s.ok());
  // A failed prepare is recorded by the EXPECT above and leaves the set empty. A step that errors
  // ends the loop through value_or(false), just as running out of rows does.
  std::set<std::string> keys;
  while (s.ok() && s->step().value_or(false)) keys.insert(s->column_text(0));
  return keys;
}

// After a completed scan meta holds exactly its seven keys, the file is in WAL mode and sound.
TEST(ScanPhaseTest, CompletedScanLeavesTheDocumentedMeta) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  ScanPhase phase = begin_scan(db, "scan-a");
  // The capability is copied out before complete_scan takes the phase by move. It supplies the
  // incarnation that the completion record is built from.
  const CompletionCapability cap = phase.capability();
  ASSERT_TRUE(queue_outcome(phase, decoded("/lib/a.jpg", 1)).ok());
  ASSERT_TRUE(commit_with_checkpoint(phase, 1, "{\"state\":\"draining\"}").ok());
  ASSERT_TRUE(complete_scan(std::move(phase)).ok());

  // Exactly these seven keys. phase_lease is not among them because completing the scan gives its
  // lease up.
  EXPECT_EQ(meta_keys(db),
            (std::set<std::string>{"schema_version", "incarnation", "sqlite_version", "pipeline_id",
                                   "algo_version", "scan_epoch", "completed_scan"}));
  // The completion record reads '<incarnation>:<epoch>:<scan id>'. A fresh cache starts at epoch
  // 1, so here it ends ':1:scan-a'.
  EXPECT_EQ(meta(db, "completed_scan"), cap.incarnation + ":1:scan-a");
  EXPECT_EQ(cap.epoch, 1);
  sqlite::Connection raw = raw_db(db);
  EXPECT_EQ(query(raw, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query(raw, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(query(raw, "SELECT payload FROM checkpoints WHERE scan_id = 'scan-a'"),
            "{\"state\":\"draining\"}");
  EXPECT_EQ(fs::file_size(db + "-wal"), 0u);  // the truncating checkpoint emptied the log
}

TEST(ScanPhaseTest, EpochFollowsTheStoredValue) {
  // stored is the scan_epoch text inserted before the phase begins, with nullopt meaning no row.
  // epoch is what the phase must report and write back.
  struct Case {
    std::optional<std::string> stored;
    int64_t epoch;
  };
  // Only a whole signed decimal number advances by one: '41' gives 42, '+41' gives 42 and '-3'
  // gives -2. 'abc', the empty text, '+-3', '41 ' with its trailing space, and a bare '+' are not
  // read as numbers, so the epoch restarts at 1.
  const Case cases[] = {{std::nullopt, 1}, {"41", 42}, {"abc", 1}, {"-3", -2}, {"", 1},
                        {"+41", 42},       {"+-3", 1}, {"41 ", 1}, {"+", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    TempDir dir;
    std::string db = (dir / "cache.db");
    {
      // Opening once creates the schema, so meta exists for the raw insert. The braces drop this
      // handle before begin_scan opens its own.
      auto opened = open_cache(db, kPipeline, kAlgo);
      ASSERT_TRUE(opened.ok());
    }
    if (c.stored) {
      sqlite::Connection raw = raw_db(db);
      exec(raw, "INSERT INTO meta(key, value) VALUES ('scan_epoch', '" + *c.stored + "')");
    }
    // A requested batch size of 0 comes back as 1.
    ScanPhase phase = begin_scan(db, "s", 0);
    EXPECT_EQ(phase.epoch(), c.epoch);
    EXPECT_EQ(phase.batch_size(), 1u);
    // The new epoch is written back as plain decimal, so a stored '+41' becomes '42'.
    EXPECT_EQ(meta(db, "scan_epoch"), std::to_string(c.epoch));
  }
}

// The last epoch a 64-bit count can hold cannot advance: the phase is refused, and its
// transaction leaves nothing behind (neither a lease nor a changed epoch).
TEST(ScanPhaseTest, AnEpochAtTheLargestCountIsRefusedAndChangesNothing) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  // INT64_MAX as text. Adding one to it would overflow, so the begin has to refuse it.
  const std::string last = std::to_string(INT64_MAX);
  {
    auto opened = open_cache(db, kPipeline, kAlgo);
    ASSERT_TRUE(opened.ok());
  }
  {
    sqlite::Connection raw = raw_db(db);
    exec(raw, "INSERT INTO meta(key, value) VALUES ('scan_epoch', '" + last + "')");
    // An earlier completion record, there to show that a refused begin keeps it.
    exec(raw, "INSERT INTO meta(key, value) VALUES ('completed_scan', 'x:1:old')");
  }
  auto opened = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(opened.ok());
  // begin_scan_phase takes ownership of the opened cache.
  auto phase = begin_scan_phase(std::move(opened->cache), 64, "s");
  ASSERT_FALSE(phase.ok());
  EXPECT_EQ(phase.error().text(), "sqlite: scan_epoch " + last + " cannot advance");
  // The refusal rolled back the whole begin: the epoch is as stored, the old record is kept, and
  // no lease was written.
  EXPECT_EQ(meta(db, "scan_epoch"), last);
  EXPECT_EQ(meta(db, "completed_scan"), "x:1:old");
  EXPECT_EQ(meta(db, "phase_lease"), std::nullopt);
}

TEST(ScanPhaseTest, LeaseTokenNamesPhaseProcessSequenceAndScan) {
  TempDir dir;
  ScanPhase phase = begin_scan((dir / "cache.db"), "scan:with:colons");
  // A lease token reads '<phase>:<pid>:lock:<sequence>:<scan id>'.
  const std::string prefix = "scan:" + std::to_string(::getpid()) + ":lock:";
  ASSERT_EQ(phase.lease().rfind(prefix, 0), 0u) << phase.lease();
  const std::string rest = phase.lease().substr(prefix.size());
  // find(':') stops right after the sequence, so the sequence contains no colon and the scan id
  // keeps its own colons: the rest is '<sequence>:scan:with:colons'.
  EXPECT_EQ(rest.substr(rest.find(':')), ":scan:with:colons");
  EXPECT_EQ(meta((dir / "cache.db"), "phase_lease"), phase.lease());
  // Both tokens end in ':x', so different tails after ':lock:' show that each call draws a new
  // sequence number.
  std::string a = lease_token("compare", "x"), b = lease_token("scan", "x");
  EXPECT_NE(a.substr(a.find(":lock:")), b.substr(b.find(":lock:")));
}

// A second phase in the same process is refused exactly like another process's, and an
// open_cache meanwhile reports the live writer.
TEST(ScanPhaseTest, SecondPhaseInThisProcessIsRefused) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  auto first = open_cache(db, kPipeline, kAlgo);
  // Two opens of the same file both succeed while no phase is running.
  auto second = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(first.ok() && second.ok());
  auto phase = begin_scan_phase(std::move(first->cache), 64, "one");
  ASSERT_TRUE(phase.ok());

  // The second handle reaches the same lease check another process would, and the refusal names
  // the live lease.
  auto refused = begin_scan_phase(std::move(second->cache), 64, "two");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "phase refused: lease held (" + phase->lease() + ")");

  // While the lease is live, even a plain open fails and names the writer.
  auto held = open_cache(db, kPipeline, kAlgo);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().text(),
            "cache already held by a live writer (lease " + phase->lease() + ")");

  // Compare is refused even with the running scan's own capability.
  auto compare = begin_compare_phase(db, kPipeline, kAlgo, phase->capability());
  ASSERT_FALSE(compare.ok());
  EXPECT_EQ(compare.error().kind, CacheErrorKind::PhaseRefused);
  EXPECT_EQ(meta(db, "phase_lease"), phase->lease());  // the refusals changed nothing
}

// A holder locked before any lease is recorded (another process between its lock and its
// lease transaction) refuses both phase begins with "<unknown>" in place of the lease.
TEST(ScanPhaseTest, LockedHolderWithoutLeaseIsRefusedAsUnknown) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  auto scan = begin_scan(db, "done");
  const CompletionCapability cap = scan.capability();
  ASSERT_TRUE(complete_scan(std::move(scan)).ok());
  // The cache is opened before the holder is locked, and that handle is then used for the scan
  // begin.
  auto cache = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(cache.ok());

  auto holder = lock_holder(db);
  ASSERT_TRUE(holder.ok());
  // '<unknown>' stands in the lease position because meta has no phase_lease to name.
  const std::string refused = "phase refused: lease held (<unknown>)";
  auto phase = begin_scan_phase(std::move(cache->cache), 64, "s");
  ASSERT_FALSE(phase.ok());
  EXPECT_EQ(phase.error().text(), refused);
  auto compare = begin_compare_phase(db, kPipeline, kAlgo, cap);
  ASSERT_FALSE(compare.ok());
  EXPECT_EQ(compare.error().text(), refused);
  // Neither refusal wrote a lease, and the finished scan's completion record is left in place.
  EXPECT_EQ(meta(db, "phase_lease"), std::nullopt);
  EXPECT_TRUE(meta(db, "completed_scan").has_value());
}

// Destroying a phase only ever removes its own lease; a stale lease does not block an open.
TEST(ScanPhaseTest, ReleaseOnDestructionDeletesOnlyItsOwnLease) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  {
    ScanPhase phase = begin_scan(db);
    // The phase is dropped with this outcome still pending. Its destruction removes the lease but
    // neither writes the pending row nor records a completion.
    ASSERT_TRUE(queue_outcome(phase, decoded("/lib/pending.jpg", 1)).ok());
  }
  EXPECT_EQ(meta(db, "phase_lease"), std::nullopt);
  EXPECT_EQ(meta(db, "completed_scan"), std::nullopt);
  {
    sqlite::Connection raw = raw_db(db);
    EXPECT_EQ(query(raw, "SELECT CAST(count(*) AS TEXT) FROM files"), "0");
  }
  {
    ScanPhase phase = begin_scan(db);
    sqlite::Connection raw = raw_db(db);
    // The lease is swapped under the live phase. When the phase ends at the brace, it finds a
    // token that is not its own and leaves it.
    exec(raw, "UPDATE meta SET value = 'scan:1:lock:9:other' WHERE key = 'phase_lease'");
  }
  EXPECT_EQ(meta(db, "phase_lease"), "scan:1:lock:9:other");
  // The stale lease's holder lock is free, so the cache opens and the next phase replaces it.
  ScanPhase next = begin_scan(db);
  EXPECT_EQ(meta(db, "phase_lease"), next.lease());
}

// A holder file that cannot be opened proves nothing: a recorded lease then counts as live,
// and no phase begins (nor changes meta).
TEST(ScanPhaseTest, UnopenableHolderFile) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  {
    ASSERT_TRUE(open_cache(db, kPipeline, kAlgo).ok());
    sqlite::Connection raw = raw_db(db);
    // A stale lease whose holder lock is not taken by anyone.
    exec(raw, "INSERT INTO meta(key, value) VALUES ('phase_lease', 'scan:1:lock:0:old')");
  }
  auto cache = open_cache(db, kPipeline, kAlgo);  // the stale lease's holder is free
  ASSERT_TRUE(cache.ok());

  sys::Table table = sys::real_table();
  // Every openat of a path ending '.holder' fails with EACCES, and other paths go to the real
  // call, so the database itself still opens.
  table.openat = [](int dirfd, const char* path, int flags, mode_t mode) {
    if (std::string_view(path).ends_with(".holder")) {
      errno = EACCES;
      return -1;
    }
    return sys::real_table().openat(dirfd, path, flags, mode);
  };
  sys::ScopedTable injected(table);
  // Without the holder file the recorded lease cannot be shown to be dead, so the open reports it
  // as a live writer.
  auto held = open_cache(db, kPipeline, kAlgo);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().text(), "cache already held by a live writer (lease scan:1:lock:0:old)");
  auto phase = begin_scan_phase(std::move(cache->cache), 64, "s");
  ASSERT_FALSE(phase.ok());
  // The begin fails on the holder open itself and reports it as io rather than as a lease refusal.
  // It changes neither the lease nor the epoch.
  EXPECT_EQ(phase.error().text(), "io: " + os_error_text(EACCES));
  EXPECT_EQ(meta(db, "phase_lease"), "scan:1:lock:0:old");
  EXPECT_EQ(meta(db, "scan_epoch"), std::nullopt);
}

TEST(ScanPhaseTest, LostLeaseRefusesEveryWrite) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  // Batch size 2, so the second queued outcome is what triggers a batch write.
  ScanPhase phase = begin_scan(db, "s", 2);
  const std::string own = phase.lease();
  const std::string lost_text = "writer lease lost (was " + own + "); mutation refused";
  {
    sqlite::Connection raw = raw_db(db);
    // Another writer's token replaces this phase's lease.
    exec(raw, "UPDATE meta SET value = 'scan:1:lock:0:thief' WHERE key = 'phase_lease'");
  }
  // Queuing the first outcome writes nothing, so it is accepted without a lease check.
  ASSERT_TRUE(queue_outcome(phase, decoded("/lib/a.jpg", 1)).ok());
  auto batch = queue_outcome(phase, decoded("/lib/b.jpg", 2));
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error().text(), lost_text);
  EXPECT_EQ(phase.pending_count(), 2u);  // refused before the batch took them
  EXPECT_EQ(phase.committed_batches(), 0u);
  // The checkpoint and then the completion each recheck the lease and fail the same way.
  auto checkpoint = commit_with_checkpoint(phase, 1, "{}");
  ASSERT_FALSE(checkpoint.ok());
  EXPECT_EQ(checkpoint.error().kind, CacheErrorKind::WriterLeaseLost);
  auto done = complete_scan(std::move(phase));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), lost_text);

  sqlite::Connection raw = raw_db(db);
  EXPECT_EQ(query(raw, "SELECT CAST(count(*) AS TEXT) FROM files"), "0");
  EXPECT_EQ(query(raw, "SELECT CAST(count(*) AS TEXT) FROM checkpoints"), "0");
  EXPECT_EQ(meta(db, "completed_scan"), std::nullopt);
  // Nothing reached files or checkpoints, and the other token survived the consumed phase.
  EXPECT_EQ(meta(db, "phase_lease"), "scan:1:lock:0:thief");
}

// With nothing left to write, completion itself must notice that the lease is no longer its
// own: it records no completion and leaves whatever lease is there.
TEST(ScanPhaseTest, CompletionWithoutItsOwnLeaseRecordsNothing) {
  struct Case {
    const char* name;
    const char* sql;
    // lease_after is the phase_lease expected after the failed completion, with nullopt meaning no
    // row.
    std::optional<std::string> lease_after;
  };
  // One case replaces the lease with another token and the other deletes it. Both must count as
  // lost.
  const Case cases[] = {
      {"replaced", "UPDATE meta SET value = 'scan:1:lock:0:thief' WHERE key = 'phase_lease'",
       "scan:1:lock:0:thief"},
      {"deleted", "DELETE FROM meta WHERE key = 'phase_lease'", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string db = (dir / "cache.db");
    ScanPhase phase = begin_scan(db, "s");
    ASSERT_TRUE(queue_outcome(phase, decoded("/lib/a.jpg", 1)).ok());
    ASSERT_TRUE(commit_with_checkpoint(phase, 1, "{\"state\":\"draining\"}").ok());
    // Nothing is pending, so the only lease check left is the one completion makes itself.
    ASSERT_EQ(phase.pending_count(), 0u);
    const std::string own = phase.lease();
    {
      sqlite::Connection raw = raw_db(db);
      exec(raw, c.sql);
    }
    auto done = complete_scan(std::move(phase));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), "writer lease lost (was " + own + "); mutation refused");
    EXPECT_EQ(meta(db, "completed_scan"), std::nullopt);
    // Completion leaves the lease row as it found it, whether replaced or absent.
    EXPECT_EQ(meta(db, "phase_lease"), c.lease_after);
  }
}

TEST(ScanPhaseTest, FinishWithoutCompletionLeavesNeitherLeaseNorRecord) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  ScanPhase first = begin_scan(db, "first");
  ASSERT_TRUE(complete_scan(std::move(first)).ok());
  ASSERT_TRUE(meta(db, "completed_scan").has_value());

  // The first scan completed at epoch 1, so this one runs at epoch 2.
  ScanPhase second = begin_scan(db, "second");
  ASSERT_TRUE(queue_outcome(second, decoded("/lib/a.jpg", 1)).ok());
  // This flushes the pending row and releases the lease. It also deletes the earlier completion
  // record, so the first scan's capability stops matching.
  ASSERT_TRUE(finish_scan_without_completion(std::move(second)).ok());
  EXPECT_EQ(meta(db, "phase_lease"), std::nullopt);
  EXPECT_EQ(meta(db, "completed_scan"), std::nullopt);
  sqlite::Connection raw = raw_db(db);
  EXPECT_EQ(query(raw, "SELECT CAST(last_seen_epoch AS TEXT) FROM files"), "2");

  ScanPhase third = begin_scan(db, "third");
  {
    sqlite::Connection r = raw_db(db);
    // With its lease deleted, finishing without completion is refused as a lost lease.
    exec(r, "DELETE FROM meta WHERE key = 'phase_lease'");
  }
  auto lost = finish_scan_without_completion(std::move(third));
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().kind, CacheErrorKind::WriterLeaseLost);
}

// Each test gets its own temporary directory and cache path. The database is created by the first
// begin_scan, inside completed_scan.
class ComparePhaseTest : public ::testing::Test {
 protected:
  // Completes one scan of three files and returns its capability.
  CompletionCapability completed_scan(const std::string& scan_id) {
    ScanPhase phase = begin_scan(db_, scan_id);
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_TRUE(queue_outcome(phase, decoded("/lib/" + std::to_string(i) + ".jpg", i)).ok());
    // Taken before complete_scan consumes the phase.
    CompletionCapability cap = phase.capability();
    EXPECT_TRUE(complete_scan(std::move(phase)).ok());
    return cap;
  }

  TempDir dir_;
  std::string db_ = (dir_ / "cache.db");
};

TEST_F(ComparePhaseTest, LoadsTheEpochAndReleasesItsLease) {
  CompletionCapability cap = completed_scan("s1");
  for (int round = 0; round < 2; ++round) {  // a completed cache can be compared again
    auto started = begin_compare_phase(db_, kPipeline, kAlgo, cap);
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_EQ(started->rows.size(), 3u);
    EXPECT_EQ(started->phase.epoch(), cap.epoch);
    EXPECT_EQ(started->phase.lease().rfind("compare:", 0), 0u);
    EXPECT_EQ(meta(db_, "phase_lease"), started->phase.lease());
    // The moved-out start dies at the end of the round and releases its compare lease, which is
    // what lets the second round begin.
    CompareStart moved = std::move(started).value();
  }
  EXPECT_EQ(meta(db_, "phase_lease"), std::nullopt);
  // Comparing never consumes the completion record.
  EXPECT_TRUE(meta(db_, "completed_scan").has_value());
}

TEST_F(ComparePhaseTest, RejectsCapabilitiesTheCacheDoesNotVouchFor) {
  CompletionCapability old_cap = completed_scan("s1");
  CompletionCapability new_cap = completed_scan("s2");
  // The record now belongs to s2, so old_cap, issued for s1 at epoch 1, no longer matches it.
  const std::string stored = meta(db_, "completed_scan").value_or("");

  auto stale = begin_compare_phase(db_, kPipeline, kAlgo, old_cap);
  ASSERT_FALSE(stale.ok());
  // The message quotes both sides, the stored record and the presented '<incarnation>:1:s1'.
  EXPECT_EQ(stale.error().text(), "completion capability rejected: cache's completion record is '" +
                                      stored + "', capability presents '" + old_cap.incarnation +
                                      ":1:s1'");

  ScanPhase cancelled = begin_scan(db_, "s3");
  // Cancelling a scan deletes the completion record, so even the newest capability has nothing to
  // match.
  ASSERT_TRUE(finish_scan_without_completion(std::move(cancelled)).ok());
  auto none = begin_compare_phase(db_, kPipeline, kAlgo, new_cap);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            "completion capability rejected: no completed scan is recorded in this cache");

  // A refusal rolls back: a lease present before the attempt is still there.
  {
    sqlite::Connection raw = raw_db(db_);
    // A lease whose holder lock is free.
    exec(raw, "INSERT INTO meta(key, value) VALUES ('phase_lease', 'scan:1:lock:0:gone')");
  }
  EXPECT_FALSE(begin_compare_phase(db_, kPipeline, kAlgo, new_cap).ok());
  EXPECT_EQ(meta(db_, "phase_lease"), "scan:1:lock:0:gone");
}

// A load that fails after the lease was committed gives the lease and the holder up again.
TEST_F(ComparePhaseTest, FailedLoadReleasesWhatTheBeginTook) {
  CompletionCapability cap = completed_scan("s1");
  {
    sqlite::Connection raw = raw_db(db_);
    // Renaming files makes the row load fail after the begin has already committed its lease.
    exec(raw, "ALTER TABLE files RENAME TO files_away");
  }
  auto r = begin_compare_phase(db_, kPipeline, kAlgo, cap);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CacheErrorKind::Sqlite);
  // The failed load gave the lease up again and kept the completion record.
  EXPECT_EQ(meta(db_, "phase_lease"), std::nullopt);
  EXPECT_TRUE(meta(db_, "completed_scan").has_value());
  {
    sqlite::Connection raw = raw_db(db_);
    exec(raw, "ALTER TABLE files_away RENAME TO files");
  }
  // The same capability works once the table is back, so the failed attempt also freed the holder.
  auto again = begin_compare_phase(db_, kPipeline, kAlgo, cap);
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(again->rows.size(), 3u);
}

TEST_F(ComparePhaseTest, NeverCreatesTheDatabase) {
  // The capability's contents do not matter here: the open of a path that does not exist fails
  // first, and nothing is created there.
  auto r = begin_compare_phase((dir_ / "absent.db"), kPipeline, kAlgo, {"s", 1, "x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CacheErrorKind::Sqlite);
  EXPECT_FALSE(fs::exists((dir_ / "absent.db")));
}

}  // namespace
}  // namespace quendry::cache
