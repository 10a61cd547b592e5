// The thumbnail warm-up: which photos it renders and in what order, when it reports, how it
// stops once its review is replaced, and `quendry-dev warm` on a real library.
#include "app/backends/warm_thumbs.h"
#include "engine/platform/sha256.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "engine/decode/testing/image_gen.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::backends {
namespace {

using quendry::testing::Scratch;
namespace gen = decode::testing;

// Records every event; answers current until told otherwise.
class RecordingHost : public WarmHost {
 public:
  bool is_current() const noexcept override { return !stale_; }
  void thumbs_warmed(uint64_t done, uint64_t total) noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({done, total});
    if (stale_after_first_event) stale_ = true;
  }
  std::vector<std::pair<uint64_t, uint64_t>> sorted_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto e = events_;
    std::sort(e.begin(), e.end());
    return e;
  }
  bool stale_after_first_event = false;

 protected:
  std::atomic<bool> stale_{false};
  std::mutex mutex_;
  std::vector<std::pair<uint64_t, uint64_t>> events_;
};

std::vector<ThumbSource> missing_photos(size_t n) {
  std::vector<ThumbSource> jobs;
  for (size_t i = 0; i < n; ++i) {
    jobs.push_back(
        {"/nonexistent/quendry/" + std::to_string(i) + ".jpg", "1:" + std::to_string(i), 100, 100});
  }
  return jobs;
}

TEST(CollectWarmThumbs, TakesTheFirstGroupsByWastedBytesUpToTwoThousandJobs) {
  const pipeline::MatchOutcome outcome = testing::synthetic_outcome(3000, 2);
  const auto engine = build_engine_backend(outcome, {});
  // Written from the outcome alone: wasted bytes (the smaller member here), largest first.
  std::vector<size_t> order(outcome.groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  auto wasted = [&](size_t g) {
    const auto& m = outcome.groups[g].members;
    return std::min(m[0].size_bytes, m[1].size_bytes);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return wasted(a) > wasted(b); });
  std::vector<ThumbSource> want;
  for (size_t k = 0; k < 1000; ++k) {
    for (const auto& m : outcome.groups[order[k]].members) {
      want.push_back({m.path, *m.file_id, int64_t(m.size_bytes), m.mtime_ns});
    }
  }
  const std::vector<ThumbSource> jobs = collect_warm_thumbs(*engine);
  ASSERT_EQ(jobs.size(), kMaxWarmJobs);
  EXPECT_EQ(jobs, want);
}

TEST(CollectWarmThumbs, SkipsRepeatedIdsAndMembersWithoutAStableFileId) {
  // Groups 0, 1, 2 of three members (item ids 1-3, 4-6, 7-9); sizes make group 2 the most
  // wasteful and group 0 the least.
  pipeline::MatchOutcome outcome = testing::synthetic_outcome(3, 3);
  for (size_t g = 0; g < 3; ++g)
    for (auto& m : outcome.groups[g].members) m.size_bytes = 1000 * (g + 1);
  const auto engine = build_engine_backend(outcome, {});
  {
    auto state = engine->lock_state();
    state->groups[1].members[2].item_id = 8;                // also a member of group 2
    state->identity_map[7].file_id.reset();                 // no stable file id
    state->groups[0].dismissed = true;                      // dismissed groups are warmed too
    state->groups[0].members[1].mark = review::Mark::Keep;  // the lead comes first
  }
  std::vector<std::string> paths;
  for (const ThumbSource& s : collect_warm_thumbs(*engine)) paths.push_back(s.path);
  auto path_of = [&](uint64_t item) {
    return outcome.groups[(item - 1) / 3].members[(item - 1) % 3].path;
  };
  EXPECT_EQ(paths, (std::vector<std::string>{path_of(8), path_of(9), path_of(4), path_of(5),
                                             path_of(2), path_of(1), path_of(3)}));
}

TEST(WarmProgress, ReportsEveryThirtyTwoAndAtTheEnd) {
  const std::tuple<uint64_t, uint64_t, bool> cases[] = {
      {1, 1, true},   {1, 70, false},  {31, 70, false}, {32, 70, true},
      {64, 70, true}, {69, 70, false}, {70, 70, true},  {2000, 2000, true},
  };
  for (const auto& [done, total, want] : cases)
    EXPECT_EQ(warm_progress_is_reported(done, total), want) << done << "/" << total;
}

TEST(WarmThumbJobs, SeventyJobsReportThirtyTwoSixtyFourAndSeventyOnce) {
  Scratch dir;
  RecordingHost host;
  const WarmSummary s = warm_thumb_jobs(missing_photos(70), dir / "thumbs", host);
  EXPECT_EQ(s.total, 70u);
  EXPECT_EQ(s.done, 70u);
  EXPECT_EQ(host.sorted_events(),
            (std::vector<std::pair<uint64_t, uint64_t>>{{32, 70}, {64, 70}, {70, 70}}));
}

TEST(WarmThumbJobs, OneJobIsReportedOnceAndNoJobsNotAtAll) {
  Scratch dir;
  RecordingHost one, none;
  EXPECT_EQ(warm_thumb_jobs(missing_photos(1), dir / "thumbs", one).done, 1u);
  EXPECT_EQ(one.sorted_events(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}}));
  EXPECT_EQ(warm_thumb_jobs({}, dir / "thumbs", none).total, 0u);
  EXPECT_TRUE(none.sorted_events().empty());
}

TEST(WarmThumbJobsDeathTest, AWorkerTheSystemRefusesToStartStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first worker; the second, once the first is running.
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    Scratch dir;
    EXPECT_DEATH(
        {
          quendry::testing::ScopedThreadRefusal refused(allowed);
          RecordingHost host;
          (void)warm_thumb_jobs(missing_photos(4), dir / "thumbs", host);
        },
        "fatal: cannot start a thumbnail warm-up worker: Resource temporarily unavailable");
  }
}

// Notes, per worker thread, whether that worker was already told its review is gone when it
// reports.
class StaleWatchingHost : public RecordingHost {
 public:
  bool is_current() const noexcept override {
    const bool current = RecordingHost::is_current();
    if (!current) told_stale_ = anyone_told_stale_ = true;
    return current;
  }
  void thumbs_warmed(uint64_t done, uint64_t total) noexcept override {
    if (told_stale_) reported_after_told_stale_ = true;
    RecordingHost::thumbs_warmed(done, total);
  }
  bool reported_after_told_stale() const { return reported_after_told_stale_; }
  bool anyone_told_stale() const { return anyone_told_stale_; }

 private:
  static thread_local bool told_stale_;
  std::atomic<bool> reported_after_told_stale_{false};
  mutable std::atomic<bool> anyone_told_stale_{false};
};
thread_local bool StaleWatchingHost::told_stale_ = false;

TEST(WarmThumbJobs, AStaleWarmUpStopsAfterTheRenderingsInHand) {
  // Each worker checks its review before every report. The other worker may still report
  // renderings it finished while the first report was being delivered (these photos fail at
  // once, so how many depends on the scheduler), but no worker reports once it has been told the
  // review is gone, and the warm-up stops far from the end of its list.
  constexpr uint64_t kTotal = 2000;
  Scratch dir;
  StaleWatchingHost host;
  host.stale_after_first_event = true;
  const WarmSummary s = warm_thumb_jobs(missing_photos(kTotal), dir / "thumbs", host);
  const auto events = host.sorted_events();
  ASSERT_FALSE(events.empty());
  for (const auto& [done, total] : events) {
    EXPECT_EQ(total, kTotal);
    EXPECT_EQ(done % 32, 0u) << done;
  }
  EXPECT_FALSE(host.reported_after_told_stale());
  EXPECT_TRUE(host.anyone_told_stale());
  EXPECT_LT(s.done, kTotal);
}

// Turns stale as soon as the rendering of its one photo is in the cache folder.
class StaleOnceRenderedHost : public RecordingHost {
 public:
  explicit StaleOnceRenderedHost(std::string folder) : folder_(std::move(folder)) {}
  bool is_current() const noexcept override { return quendry::testing::names_in(folder_).empty(); }

 private:
  std::string folder_;
};

TEST(WarmThumbJobs, AReviewReplacedDuringTheLastRenderingGetsNoFinalEvent) {
  Scratch dir;
  const std::string photo = dir / "a.png";
  ASSERT_TRUE(gen::write_file(photo, gen::encode_png(gen::scene(40, 30, 1))));
  struct stat st {};
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  const ThumbSource job{photo, file_id_text(st, photo), st.st_size,
                        int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  StaleOnceRenderedHost host(dir / "thumbs");
  const WarmSummary s = warm_thumb_jobs({job}, dir / "thumbs", host);
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(quendry::testing::names_in(dir / "thumbs").size(), 1u);
  EXPECT_TRUE(host.sorted_events().empty());
}

// Named for the ThreadSanitizer run: both workers render into one folder at the same time.
TEST(WarmThumbJobsStress, EveryJobIsRenderedOnceByOneOfTheTwoWorkers) {
  Scratch dir;
  std::vector<ThumbSource> jobs;
  for (uint32_t i = 0; i < 64; ++i) {
    const std::string photo = dir / ("p" + std::to_string(i) + ".png");
    ASSERT_TRUE(gen::write_file(photo, gen::encode_png(gen::scene(24, 16, i))));
    struct stat st {};
    ASSERT_EQ(::stat(photo.c_str(), &st), 0);
    jobs.push_back({photo, file_id_text(st, photo), st.st_size,
                    int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec});
  }
  const std::vector<ThumbSource> missing = missing_photos(64);
  jobs.insert(jobs.end(), missing.begin(), missing.end());
  RecordingHost host;
  const WarmSummary s = warm_thumb_jobs(jobs, dir / "thumbs", host);
  EXPECT_EQ(s.done, 128u);
  EXPECT_EQ(quendry::testing::names_in(dir / "thumbs").size(), 64u);
  EXPECT_EQ(host.sorted_events(), (std::vector<std::pair<uint64_t, uint64_t>>{
                                      {32, 128}, {64, 128}, {96, 128}, {128, 128}}));
}

// --- quendry-dev warm on a real library ---

std::vector<Json> lines_of(const std::string& out) {
  std::vector<Json> lines;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    lines.push_back(Json::parse(out.substr(at, end - at), nullptr, false));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// Name -> (inode, mtime in ns) of every file in a folder.
std::map<std::string, std::pair<ino_t, int64_t>> files_in(const std::string& folder) {
  std::map<std::string, std::pair<ino_t, int64_t>> out;
  for (const std::string& name : quendry::testing::names_in(folder)) {
    struct stat st {};
    if (::stat((folder + "/" + name).c_str(), &st) == 0)
      out[name] = {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return out;
}

// 64 x 48 pictures of 8 x 8 blocks of random colours: no two are alike to the comparison.
gen::Rgba blocks(uint32_t seed) {
  gen::Rgba img = gen::solid(64, 48, 0, 0, 0);
  uint32_t s = seed * 2654435761u + 7;
  uint8_t level[6][8][3];
  for (auto& row : level) {
    for (auto& block : row) {
      for (auto& c : block) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        c = static_cast<uint8_t>(s >> 24);
      }
    }
  }
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      for (size_t c = 0; c < 3; ++c) img.at(x, y)[c] = level[y / 8][x / 8][c];
  return img;
}

TEST(WarmTool, WarmsEveryPhotoOfThirtyFiveCopiedPairsOnceAndReportsIt) {
  ASSERT_NE(quendry::testing::dev_tool_path(), nullptr);
  Scratch dir;
  const std::string lib = dir / "lib";
  ASSERT_EQ(::mkdir(lib.c_str(), 0700), 0);
  std::set<std::string> want_names;
  for (uint32_t i = 0; i < 35; ++i) {
    const gen::Bytes bmp = gen::encode_bmp24(blocks(i + 1));
    for (const std::string& name :
         {"p" + std::to_string(i) + ".bmp", "c" + std::to_string(i) + ".bmp"}) {
      const std::string path = lib + "/" + name;
      ASSERT_TRUE(gen::write_file(path, bmp));
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
      want_names.insert(sha256_hex("t4:512:q78:" + file_id_text(st, path) + ":" +
                                   std::to_string(st.st_size) + ":" + std::to_string(mtime)) +
                        ".webp");
    }
  }
  const std::string settings = dir / "settings";
  const auto run = quendry::testing::run_dev({"warm", lib, "--settings", settings});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::vector<Json> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), Json::parse(R"({"total":70,"done":70})")) << run.out;
  std::vector<uint64_t> done;
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    EXPECT_EQ(lines[k]["event"], "thumbs-warmed");
    EXPECT_EQ(lines[k]["total"], 70);
    done.push_back(lines[k]["done"]);
  }
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<uint64_t>{32, 64, 70}));
  const auto warmed = files_in(settings + "/thumbs");
  std::set<std::string> names;
  for (const auto& [name, id] : warmed) names.insert(name);
  EXPECT_EQ(names, want_names);

  // A second warm-up of the same library finds everything cached and writes nothing.
  const auto again = quendry::testing::run_dev({"warm", lib, "--settings", settings});
  ASSERT_EQ(again.exit_code, 0);
  EXPECT_EQ(lines_of(again.out).back(), Json::parse(R"({"total":70,"done":70})"));
  EXPECT_EQ(files_in(settings + "/thumbs"), warmed);

  // A review replaced after the first event: one event, and the workers stop soon after.
  const std::string fresh = dir / "fresh";
  const auto stale =
      quendry::testing::run_dev({"warm", lib, "--settings", fresh, "--stale-after-first-event"});
  ASSERT_EQ(stale.exit_code, 0);
  const std::vector<Json> stale_lines = lines_of(stale.out);
  ASSERT_EQ(stale_lines.size(), 2u) << stale.out;
  EXPECT_EQ(stale_lines[0]["done"], 32);
  EXPECT_LT(quendry::testing::names_in(fresh + "/thumbs").size(), 40u);
}

}  // namespace
}  // namespace quendry::backends
