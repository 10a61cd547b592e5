// Scan runs against a real cache: counts, checkpoints, rescans from the cache, cancellation at
// each point, lookup and writer failures, a second holder, and the compare phase after a run.
#include "engine/pipeline/scan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "engine/cache/phase.h"
#include "engine/cache/store.h"
#include "engine/core/fingerprint.h"
#include "engine/pipeline/compare.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::pipeline {
namespace {

using TempDir = quendry::testing::Scratch;
namespace fs = std::filesystem;

// Pipeline id passed to scan_library and open_cache; the descriptor-change test appends
// "+upgraded" to it, and the cache then records the new text under meta key pipeline_id.
constexpr char kPipeline[] = "scan-test-decode/1";

// One value of a query on the cache file, through a separate connection; nullopt for no row.
std::optional<std::string> query(const std::string& db_path, const std::string& sql) {
  // Returns nullopt when the file cannot be opened, the statement fails, the step errors, no row
  // comes back, or the first column is NULL, so callers cannot tell these cases apart.
  sqlite3* db = nullptr;
  std::optional<std::string> out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // A 5000 ms busy timeout lets a read wait for a lock the scan's writer holds instead of
    // failing at once with SQLITE_BUSY, which would read back as nullopt.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      else if (rc == SQLITE_DONE)
        out = std::nullopt;
    }
    // Runs even when prepare failed; finalizing a null statement is a no-op in SQLite.
    sqlite3_finalize(st);
  }
  // Closes even when the open failed, because sqlite3_open_v2 can still hand back a handle that
  // must be released.
  sqlite3_close(db);
  return out;
}

// Reads one row of the meta table (completed_scan, phase_lease, pipeline_id); nullopt means the
// key has no row or holds NULL.
std::optional<std::string> meta(const std::string& db, const std::string& key) {
  return query(db, "SELECT value FROM meta WHERE key = '" + key + "'");
}

// A scratch folder holding the library root "lib" and the cache file "cache.db" side by side, so
// each test starts from an empty cache.
struct Library {
  TempDir dir;
  std::string root() const { return dir.sub("lib"); }
  std::string cache() const { return dir.sub("cache.db"); }

  // Four bytes that decode as no image; under an admitted extension each one becomes a failed
  // outcome, which is how the tests produce many cheap outcomes.
  void junk(const std::string& name) {
    ASSERT_TRUE(fixtures::write_file(root() + "/" + name, {'j', 'u', 'n', 'k'}));
  }
  // A 48x36 smooth image saved as JPEG at quality 90; the seed varies the content, and the
  // memory-peak test below relies on this size.
  void photo(const std::string& name, uint32_t seed) {
    ASSERT_TRUE(fixtures::write_file(
        root() + "/" + name, fixtures::encode_jpeg(fixtures::smooth_image(48, 36, seed), 90)));
  }
  // The default id "scan-a" reappears in the completed_scan record and in the lease-lost error
  // text.
  ScanConfig config(const std::string& scan_id = "scan-a") const {
    return new_scan_config(cache(), scan_id, {root()});
  }
};

// Keeps the progress handle next to the result so its counters can still be read once the run has
// returned.
struct ScanRun {
  Result<ScanOutcome, PipelineError> result;
  ScanProgress progress;
};

// Each call gets fresh progress counters; by default it uses no cancel request, no hooks and
// kPipeline.
ScanRun run(const ScanConfig& config, const CancelToken& cancel = new_cancel_token(),
            const ScanHooks& hooks = {}, const std::string& pipeline = kPipeline) {
  ScanProgress progress = new_scan_progress();
  auto result = scan_library(config, pipeline, cancel, progress, hooks);
  return {std::move(result), progress};
}

// Every file found must end in exactly one of cached, decoded or failed; a file counted twice or
// never breaks this sum.
void expect_balanced(const ScanRun& r) {
  EXPECT_EQ(r.progress->found.load(),
            r.progress->cached.load() + r.progress->decoded.load() + r.progress->failed.load());
}

// Both an existing empty root and a root that does not exist must complete normally against the
// same cache.
TEST(ScanRunTest, EmptyLibraryCompletesWithTheDrainingCheckpoint) {
  Library lib;
  fs::create_directories(lib.root());
  for (const std::string& root : {lib.root(), lib.root() + "/missing"}) {
    ScanConfig config = lib.config();
    config.roots = {root};
    ScanRun r = run(config);
    ASSERT_TRUE(r.result.ok()) << r.result.error().text();
    const ScanOutcome& o = *r.result;
    // The counters are unsigned, so a zero sum means each one is zero.
    EXPECT_EQ(o.found + o.cached + o.decoded + o.failed + o.committed, 0u);
    EXPECT_EQ(o.committed_batches, 0u);
    EXPECT_FALSE(o.cancelled);
    // Even with no batches, the run writes a draining checkpoint, here with seq 1.
    EXPECT_EQ(query(lib.cache(), "SELECT seq || ' ' || payload FROM checkpoints"),
              "1 {\"state\":\"draining\"}");
    // The record takes the form incarnation:epoch:scan-id; load_comparison_set refuses a cache
    // that lacks it.
    EXPECT_EQ(meta(lib.cache(), "completed_scan"),
              o.incarnation + ":" + std::to_string(o.epoch) + ":scan-a");
    // The run removes its own lease once it ends.
    EXPECT_EQ(meta(lib.cache(), "phase_lease"), std::nullopt);
  }
}

// 1000 junk files give 1000 failures, all of them committed.
TEST(ScanRunTest, ThousandOutcomesCheckpointEveryEightBatchesAndDrain) {
  Library lib;
  for (int k = 0; k < 1000; ++k) lib.junk("f" + std::to_string(k) + ".jpg");
  ScanRun r = run(lib.config());
  ASSERT_TRUE(r.result.ok()) << r.result.error().text();
  EXPECT_EQ(r.result->found, 1000u);
  EXPECT_EQ(r.result->failed, 1000u);
  EXPECT_EQ(r.result->committed, 1000u);
  // 16 batches matches batches of 64: fifteen full ones hold 960 outcomes and the last holds 40.
  EXPECT_EQ(r.result->committed_batches, 16u);
  EXPECT_EQ(r.progress->committed.load(), 1000u);
  EXPECT_EQ(query(lib.cache(), "SELECT seq || ' ' || payload FROM checkpoints"),
            "16 {\"state\":\"draining\"}");
  expect_balanced(r);
}

// The scan phase "w" on the library's cache, with batches of 64, for a writer driven by hand.
Result<cache::ScanPhase, cache::CacheError> begin_writer_phase(const Library& lib) {
  auto opened = cache::open_cache(lib.cache(), kPipeline, core::FINGERPRINT_DESCRIPTOR);
  if (!opened.ok()) return err(std::move(opened).error());
  return cache::begin_scan_phase(std::move(opened->cache), 64, "w");
}

TEST(ScanRunTest, WriterCheckpointsAtTheEighthBatchWhileRunning) {
  Library lib;
  auto phase = begin_writer_phase(lib);
  ASSERT_TRUE(phase.ok());
  auto [tx, rx] = make_channel<cache::FileOutcome>(64);
  ScanProgress progress = new_scan_progress();
  CancelToken cancel = new_cancel_token();
  std::atomic<bool> suppress{false};
  std::promise<void> eighth;
  // Receives the seq of each checkpoint the writer writes; the promise is fulfilled once, when seq
  // 8 arrives.
  auto checkpointed = [&eighth](uint64_t seq) {
    if (seq == 8) eighth.set_value();
  };
  // The writer runs on its own thread and owns the phase and the receiver, checkpointing every 8
  // batches while the test feeds it by hand.
  auto writer = std::async(std::launch::async,
                           [&, ph = std::move(phase).value(), r = std::move(rx)]() mutable {
                             return cache_writer_loop(std::move(ph), std::move(r), progress, cancel,
                                                      8, suppress, checkpointed);
                           });
  auto failed = [](int k) {
    return cache::FailedOutcome{"/x/" + std::to_string(k), std::nullopt, 1, 1, "m"};
  };
  // 520 is 8 batches of 64 (512) plus 8 outcomes, too few to fill a ninth batch.
  for (int k = 0; k < 520; ++k) ASSERT_TRUE(tx.send(failed(k)));
  // The checkpoint follows the eighth batch; 8 outcomes stay pending, so none comes after it.
  ASSERT_EQ(eighth.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "no checkpoint after the eighth batch";
  // committed_records in the payload is the running total at the checkpoint: 8 × 64 = 512.
  EXPECT_EQ(query(lib.cache(), "SELECT seq || ' ' || payload FROM checkpoints"),
            "8 {\"committed_records\":512}");
  EXPECT_EQ(progress->committed.load(), 512u);
  // The other 480 bring the total to 1000, which makes 15 full batches and one of 40, so 16
  // batches.
  for (int k = 520; k < 1000; ++k) ASSERT_TRUE(tx.send(failed(k)));
  // Dropping the sender ends the stream; only then does the writer drain, write the draining
  // checkpoint and return its totals.
  tx.reset();
  auto totals = writer.get();
  ASSERT_TRUE(totals.ok()) << totals.error().text();
  EXPECT_EQ(totals->committed, 1000u);
  EXPECT_EQ(totals->committed_batches, 16u);
  EXPECT_EQ(query(lib.cache(), "SELECT seq || ' ' || payload FROM checkpoints"),
            "16 {\"state\":\"draining\"}");
  // The writer loop itself writes the completion record once the stream is drained.
  EXPECT_NE(meta(lib.cache(), "completed_scan"), std::nullopt);
}

// The first run decodes the two photos and fails the junk file; the second must serve all three
// from the cache, the failure included.
TEST(ScanRunTest, SecondRunReadsEverythingFromTheCache) {
  Library lib;
  lib.photo("a.jpg", 1);
  lib.photo("sub/b.jpg", 2);
  lib.junk("bad.png");
  ScanRun first = run(lib.config("scan-1"));
  ASSERT_TRUE(first.result.ok()) << first.result.error().text();
  EXPECT_EQ(first.result->decoded, 2u);
  EXPECT_EQ(first.result->failed, 1u);
  EXPECT_EQ(first.result->non_authoritative, 0u);
  EXPECT_GT(first.result->memory_peak, 0u);

  ScanRun second = run(lib.config("scan-2"));
  ASSERT_TRUE(second.result.ok()) << second.result.error().text();
  const ScanOutcome& o = *second.result;
  EXPECT_EQ(o.found, 3u);
  EXPECT_EQ(o.decoded, 0u);
  EXPECT_EQ(o.failed, 0u);
  // The cached failure is counted in cached_errors rather than cached, while the progress counter
  // below counts all three hits.
  EXPECT_EQ(o.cached, 2u);
  EXPECT_EQ(o.cached_errors, 1u);
  EXPECT_EQ(second.progress->cached.load(), 3u);
  // Nothing was decoded, so no decode memory was ever admitted.
  EXPECT_EQ(o.memory_peak, 0u);
  // Each scan of a cache starts a new epoch, and every file seen, the failed one too, is stamped
  // with it.
  EXPECT_EQ(o.epoch, first.result->epoch + 1);
  EXPECT_EQ(query(lib.cache(),
                  "SELECT count(*) FROM files WHERE last_seen_epoch = " + std::to_string(o.epoch)),
            "3");
  expect_balanced(second);

  // The set takes its origin from this run's outcome and holds the compare phase for as long as it
  // lives.
  auto set = load_comparison_set(o);
  ASSERT_TRUE(set.ok()) << set.error().text();
  EXPECT_EQ(set->size(), 2u);  // the failed file has no fingerprints
  EXPECT_EQ(set->origin().epoch, o.epoch);
  // While the set holds the compare phase, another scan is refused.
  ScanRun blocked = run(lib.config("scan-3"));
  ASSERT_FALSE(blocked.result.ok());
  EXPECT_EQ(blocked.result.error().text().rfind("cache: cache already held by a live writer", 0),
            0u)
      << blocked.result.error().text();
}

// A program whose decode descriptor changed (a library upgrade, say) trusts none of the rows
// written under the old text: its first scan decodes everything again, failures included, and
// the scan after it reads everything from the rebuilt cache.
TEST(ScanRunTest, ADescriptorChangeDecodesEverythingOnceThenTheCacheServesAgain) {
  Library lib;
  lib.photo("a.jpg", 1);
  lib.photo("sub/b.jpg", 2);
  lib.junk("bad.png");
  ASSERT_TRUE(run(lib.config("scan-1")).result.ok());
  const std::string upgraded = std::string(kPipeline) + "+upgraded";

  ScanRun changed = run(lib.config("scan-2"), new_cancel_token(), {}, upgraded);
  ASSERT_TRUE(changed.result.ok()) << changed.result.error().text();
  // Rows written under the old pipeline text count as neither cached results nor cached errors.
  EXPECT_EQ(changed.result->cached + changed.result->cached_errors, 0u);
  EXPECT_EQ(changed.result->decoded, 2u);
  EXPECT_EQ(changed.result->failed, 1u);
  EXPECT_EQ(meta(lib.cache(), "pipeline_id"), upgraded);
  {
    auto set =
        load_comparison_set(*changed.result);  // holds the compare phase until the block ends
    ASSERT_TRUE(set.ok()) << set.error().text();
    EXPECT_EQ(set->size(), 2u);
  }

  // Running with the same upgraded text again, all three files come from the rebuilt cache.
  ScanRun again = run(lib.config("scan-3"), new_cancel_token(), {}, upgraded);
  ASSERT_TRUE(again.result.ok()) << again.result.error().text();
  EXPECT_EQ(again.result->decoded, 0u);
  EXPECT_EQ(again.result->cached, 2u);
  EXPECT_EQ(again.result->cached_errors, 1u);
}

TEST(ScanRunTest, SmallestSettingsStillScanEverything) {
  // Zero workers, slots, batch and interval count as one; capacity 0 makes rendezvous
  // channels; the per-image limit never exceeds the budget.
  Library lib;
  for (uint32_t k = 0; k < 5; ++k) lib.photo("p" + std::to_string(k) + ".jpg", k + 1);
  ASSERT_TRUE(fixtures::write_file(lib.root() + "/big.png",
                                   fixtures::encode_png(fixtures::smooth_image(100, 100, 9))));
  ScanConfig config = lib.config();
  config.decode_workers = 0;
  config.channel_capacity = 0;
  config.writer_batch = 0;
  config.read_slots = 0;
  config.decode_slots = 0;
  config.checkpoint_interval = 0;
  // With a budget of 50000 bytes, a 48x36 photo's footprint is 48×36×8 + 16384 = 30208 and fits;
  // the 100x100 PNG's is 100×100×8 + 16384 = 96384 and is refused.
  config.memory_budget = 50'000;
  config.per_image_limit = 1 << 30;
  ScanRun r = run(config);
  ASSERT_TRUE(r.result.ok()) << r.result.error().text();
  EXPECT_EQ(r.result->found, 6u);
  EXPECT_EQ(r.result->decoded, 5u);
  EXPECT_EQ(r.result->failed, 1u);
  EXPECT_EQ(r.result->committed, 6u);
  EXPECT_EQ(r.result->committed_batches, 6u);  // one per outcome; the drain wrote nothing new
  // A peak equal to one photo's footprint shows that no two decodes were admitted at the same
  // time.
  EXPECT_EQ(r.result->memory_peak, 48u * 36u * 8u + 16384u);  // one decode at a time
  // The draining checkpoint here has seq 7, one more than the six batches.
  EXPECT_EQ(query(lib.cache(), "SELECT seq || ' ' || payload FROM checkpoints"),
            "7 {\"state\":\"draining\"}");
  // A refused file still gets a row, and the refusal message is stored as its error.
  EXPECT_EQ(query(lib.cache(), "SELECT error FROM files WHERE path LIKE '%big.png'"),
            "memory admission refused: decoded footprint 96384 bytes exceeds per-image limit "
            "50000 (checked header 100x100)");
}

TEST(ScanRunTest, CancellationBeforeStartDuringWalkAndBeforeDrain) {
  Library lib;
  for (int k = 0; k < 6; ++k) lib.junk("f" + std::to_string(k) + ".jpg");

  CancelToken before = new_cancel_token();
  // A cancel requested before the start gives an ok result flagged cancelled, not an error.
  request_cancel(before);
  ScanRun r0 = run(lib.config("c0"), before);
  ASSERT_TRUE(r0.result.ok());
  EXPECT_TRUE(r0.result->cancelled);
  EXPECT_EQ(r0.result->found + r0.result->committed, 0u);
  EXPECT_EQ(r0.result->epoch, 1u);  // a new epoch began all the same
  EXPECT_EQ(meta(lib.cache(), "completed_scan"), std::nullopt);

  CancelToken during = new_cancel_token();
  ScanHooks third;
  int seen = 0;
  // Cancelling at the third lookup stops the walk after that file; the three files already found
  // are still committed.
  third.before_lookup = [&](const core::FileIdentity&) -> std::optional<cache::CacheError> {
    if (++seen == 3) request_cancel(during);
    return std::nullopt;
  };
  ScanRun r1 = run(lib.config("c1"), during, third);
  ASSERT_TRUE(r1.result.ok());
  EXPECT_TRUE(r1.result->cancelled);
  EXPECT_EQ(r1.result->found, 3u);
  EXPECT_EQ(r1.result->committed, 3u);  // every file found is recorded
  EXPECT_EQ(meta(lib.cache(), "completed_scan"), std::nullopt);
  EXPECT_EQ(meta(lib.cache(), "phase_lease"), std::nullopt);
  // A cancelled run leaves no completion record, so no comparison set can be loaded from it.
  EXPECT_FALSE(load_comparison_set(*r1.result).ok());

  CancelToken late = new_cancel_token();
  ScanHooks drain;
  // A cancel after the walk is not reported as cancelled and every outcome is committed, yet the
  // completion record is still withheld.
  drain.after_walk = [&] { request_cancel(late); };
  ScanRun r2 = run(lib.config("c2"), late, drain);
  ASSERT_TRUE(r2.result.ok());
  EXPECT_FALSE(r2.result->cancelled);
  EXPECT_EQ(r2.result->found, 6u);
  EXPECT_EQ(r2.result->committed, 6u);
  EXPECT_EQ(meta(lib.cache(), "completed_scan"), std::nullopt);
  auto refused = load_comparison_set(*r2.result);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "cache: completion capability rejected: no completed scan is recorded in this cache");
}

TEST(ScanRunTest, LookupErrorEndsTheRunWithoutACompletionRecord) {
  Library lib;
  for (int k = 0; k < 4; ++k) lib.junk("f" + std::to_string(k) + ".jpg");
  ScanHooks hooks;
  int seen = 0;
  hooks.before_lookup = [&](const core::FileIdentity&) -> std::optional<cache::CacheError> {
    // The second lookup fails, so only the first file's outcome reaches the cache.
    if (++seen == 2) return cache::CacheError::sqlite("disk I/O error");
    return std::nullopt;
  };
  ScanRun r = run(lib.config(), new_cancel_token(), hooks);
  ASSERT_FALSE(r.result.ok());
  // The lookup's error ends the whole run, prefixed with "cache: ".
  EXPECT_EQ(r.result.error().text(), "cache: sqlite: disk I/O error");
  EXPECT_EQ(meta(lib.cache(), "completed_scan"), std::nullopt);
  EXPECT_EQ(meta(lib.cache(), "phase_lease"), std::nullopt);
  // Even a failing run drains and writes the draining checkpoint.
  EXPECT_EQ(query(lib.cache(), "SELECT payload FROM checkpoints"), "{\"state\":\"draining\"}");
  EXPECT_EQ(query(lib.cache(), "SELECT count(*) FROM files"), "1");  // the file before it
}

TEST(ScanRunTest, StolenLeaseEndsTheRunAndJoinsEveryThread) {
  Library lib;
  for (int k = 0; k < 300; ++k) lib.junk("f" + std::to_string(k) + ".jpg");
  ScanConfig config = lib.config();
  // A batch of 4 and channels of 2 make the writer commit, and so check its lease, early and
  // often.
  config.writer_batch = 4;
  config.channel_capacity = 2;
  ScanHooks hooks;
  std::promise<void> writer_failed;
  // The writer reports its success here; the promise is fulfilled only on failure.
  hooks.after_writer = [&](bool ok) {
    if (!ok) writer_failed.set_value();
  };
  std::shared_future<void> failed = writer_failed.get_future().share();
  int seen = 0;
  hooks.before_lookup = [&](const core::FileIdentity&) -> std::optional<cache::CacheError> {
    // Overwrites the lease through a separate connection, so the writer's next commit finds a
    // lease that is not its own.
    if (++seen == 2)
      query(lib.cache(), "UPDATE meta SET value = 'thief' WHERE key = 'phase_lease'");
    // Once more than a batch has gone by, the walk waits for the writer to fail first.
    if (static_cast<uint64_t>(seen) == config.writer_batch + 2)
      (void)failed.wait_for(std::chrono::seconds(60));
    return std::nullopt;
  };
  // The run goes on a separate thread so that a hang shows up as a timeout instead of a stuck
  // test.
  auto pending =
      std::async(std::launch::async, [&] { return run(config, new_cancel_token(), hooks); });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the run did not end after losing its lease";
  ScanRun r = pending.get();
  ASSERT_FALSE(r.result.ok());
  const std::string text = r.result.error().text();
  // The error names the lease the writer held (scan:…:scan-a) and refuses the mutation.
  EXPECT_EQ(text.rfind("cache: writer lease lost (was scan:", 0), 0u) << text;
  EXPECT_NE(text.find(":scan-a); mutation refused"), std::string::npos) << text;
  // The wait at lookup 6 (writer_batch + 2) makes sure the writer has failed before the walk could
  // reach all 300 files.
  EXPECT_LT(r.progress->found.load(), 300u);  // the walk stopped early
  EXPECT_EQ(meta(lib.cache(), "completed_scan"), std::nullopt);
  EXPECT_EQ(meta(lib.cache(), "phase_lease"), "thief");  // never deletes another's lease
}

TEST(ScanRunTest, AWalkThatThrowsStillClosesTheChannelsAndJoinsEveryThread) {
  Library lib;
  for (int k = 0; k < 200; ++k) lib.junk("f" + std::to_string(k) + ".jpg");
  ScanConfig config = lib.config();
  config.channel_capacity = 2;
  ScanHooks hooks;
  int seen = 0;
  hooks.before_lookup = [&](const core::FileIdentity&) -> std::optional<cache::CacheError> {
    // The throw at the fifth lookup escapes scan_library as an exception rather than being turned
    // into an error result.
    if (++seen == 5) throw std::bad_alloc();
    return std::nullopt;
  };
  auto pending = std::async(std::launch::async, [&] {
    try {
      // Returns true only when bad_alloc escapes run; a future that never becomes ready would mean
      // the threads were never joined.
      run(config, new_cancel_token(), hooks);
    } catch (const std::bad_alloc&) {
      return true;
    }
    return false;
  });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the run hung after its walk threw";
  EXPECT_TRUE(pending.get());
  EXPECT_EQ(meta(lib.cache(), "completed_scan"), std::nullopt);
  EXPECT_EQ(meta(lib.cache(), "phase_lease"), std::nullopt);
  // The four files looked up before the throw were still committed, and the lease was removed.
  EXPECT_EQ(query(lib.cache(), "SELECT count(*) FROM files"), "4");  // the files before it
}

TEST(ScanRunTest, ALiveHolderRefusesTheRunBeforeAnyThreadStarts) {
  Library lib;
  lib.junk("a.jpg");
  auto opened = cache::open_cache(lib.cache(), kPipeline, core::FINGERPRINT_DESCRIPTOR);
  ASSERT_TRUE(opened.ok());
  // This phase holds the lease under holder "other" until the test ends.
  auto phase = cache::begin_scan_phase(std::move(opened->cache), 64, "other");
  ASSERT_TRUE(phase.ok());
  ScanProgress progress = new_scan_progress();
  auto r = scan_library(lib.config(), kPipeline, new_cancel_token(), progress);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "cache: cache already held by a live writer (lease " + phase->lease() + ")");
  // A found count of zero shows the refusal came before the walk began.
  EXPECT_EQ(progress->found.load(), 0u);
}

TEST(ScanRunTest, PathsThatAreNotUtf8FailWithoutARow) {
  Library lib;
  lib.photo("good.jpg", 3);
  lib.photo("bad\xff.jpg", 4);
  // Both photos are made from seed 4; the second name is valid UTF-8 and must be scanned as its
  // own file, not confused with the first.
  lib.photo("bad\xef\xbf\xbd.jpg", 4);  // the lossy form of the name above: a real U+FFFD
  ScanRun r = run(lib.config());
  ASSERT_TRUE(r.result.ok()) << r.result.error().text();
  EXPECT_EQ(r.result->found, 3u);
  EXPECT_EQ(r.result->decoded, 2u);
  EXPECT_EQ(r.result->failed, 1u);
  // The file whose name is not UTF-8 is counted as failed but listed here instead of getting a
  // row.
  ASSERT_EQ(r.result->unrecorded_failures.size(), 1u);
  EXPECT_EQ(r.result->unrecorded_failures[0].message,
            "path is not valid UTF-8; the file cannot be recorded");
  EXPECT_EQ(query(lib.cache(), "SELECT count(*) FROM files"), "2");
  // The one row matching "bad" is the valid name, and it decoded normally.
  EXPECT_EQ(query(lib.cache(), "SELECT scan_state FROM files WHERE path LIKE '%bad%'"), "ok");
  expect_balanced(r);
}

TEST(ScanRunTest, StatFailureIsRecordedUnderTheWalkedPath) {
  Library lib;
  lib.junk("a.jpg");
  lib.junk("b.jpg");
  ScanHooks hooks;
  hooks.before_lookup = [&](const core::FileIdentity& id) -> std::optional<cache::CacheError> {
    // Deleting b.jpg while a.jpg is being looked up makes b's stat fail after the walk has already
    // listed it.
    if (id.path.ends_with("a.jpg")) fs::remove(lib.root() + "/b.jpg");  // gone before its stat
    return std::nullopt;
  };
  ScanRun r = run(lib.config(), new_cancel_token(), hooks);
  ASSERT_TRUE(r.result.ok()) << r.result.error().text();
  EXPECT_EQ(r.result->found, 2u);
  EXPECT_EQ(r.result->failed, 2u);
  // The stat failure is stored under the walked path with size 0 and a NULL file_id, shown here as
  // "-".
  EXPECT_EQ(query(lib.cache(),
                  "SELECT error || '|' || size_bytes || '|' || ifnull(file_id, '-') "
                  "FROM files WHERE path = '" +
                      lib.root() + "/b.jpg'"),
            "stat: No such file or directory (os error 2)|0|-");
}

// Folders whose opening fails with the errno given; every other path opens as usual.
std::map<std::string, int> g_open_fails;

// Matches on the path exactly as the walk passes it; any other path goes to the real openat.
int openat_or_injected(int dirfd, const char* path, int flags, mode_t mode) {
  if (auto it = g_open_fails.find(path); it != g_open_fails.end()) {
    errno = it->second;
    return -1;
  }
  return sys::real_table().openat(dirfd, path, flags, mode);
}

// The run counts every folder it could not read and names the first of them in walk order (a
// name that is not UTF-8 in its lossy form); a folder that vanished is not counted; the photos
// of the folders read are scanned as ever.
TEST(ScanRunTest, UnreadableFoldersAreCountedAndTheFirstNamed) {
  Library lib;
  lib.junk("ok/p.jpg");
  lib.junk("gone/q.jpg");
  // 23 folders are refused with EACCES: the non-UTF-8 one plus d00 to d21, zero-padded so that
  // byte order matches number order.
  std::vector<std::string> locked = {"bad-\xff"};
  auto numbered = [](int k) { return (k < 10 ? "d0" : "d") + std::to_string(k); };
  for (int k = 0; k < 22; ++k) locked.push_back(numbered(k));
  for (const auto& name : locked) {
    lib.junk(name + "/r.jpg");
    g_open_fails[lib.root() + "/" + name] = EACCES;
  }
  // ENOENT acts as a folder that vanished; it is neither counted nor named.
  g_open_fails[lib.root() + "/gone"] = ENOENT;
  sys::Table table = sys::real_table();
  table.openat = openat_or_injected;
  // Held in an optional so the result can outlive the scope that swaps the syscall table.
  std::optional<ScanRun> r;
  {
    sys::ScopedTable scoped(table);
    r.emplace(run(lib.config()));
  }
  g_open_fails.clear();
  ASSERT_TRUE(r->result.ok()) << r->result.error().text();
  // Only p.jpg in the readable folder is found.
  EXPECT_EQ(r->result->found, 1u);
  EXPECT_EQ(r->result->unreadable_folders.count, locked.size());
  std::vector<std::string> want = {lib.root() + "/bad-\xEF\xBF\xBD"};
  // The first 20 are kept: the non-UTF-8 folder, which sorts before the d folders, and then d00 to
  // d18.
  for (int k = 0; k < 19; ++k) want.push_back(lib.root() + "/" + numbered(k));
  EXPECT_EQ(r->result->unreadable_folders.first_paths, want);
  EXPECT_EQ(want.size(), kUnreadableFolderPathsKept);
}

TEST(ScanRunDeathTest, AThreadTheSystemRefusesToStartStopsTheProgram) {
  // The threadsafe style re-runs the test binary for each death check, so the refusal acts in a
  // fresh process with no threads already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first decode worker; the writer, once both workers are running.
  for (int allowed : {0, 2}) {
    SCOPED_TRACE(allowed);
    Library lib;
    lib.junk("a.jpg");
    ScanConfig config = lib.config();
    config.decode_workers = 2;
    // Whichever spawn is refused, the program stops with this message instead of returning an
    // error.
    EXPECT_DEATH(
        {
          testing::ScopedThreadRefusal refused(allowed);
          ScanProgress progress = new_scan_progress();
          (void)scan_library(config, kPipeline, new_cancel_token(), progress);
        },
        "fatal: failed to spawn thread");
  }
}

}  // namespace
}  // namespace quendry::pipeline
