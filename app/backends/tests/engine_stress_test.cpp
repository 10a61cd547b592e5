// Eight threads on one engine: marks, pins, views, windows, dismissals, series parameters,
// history clearing and revision reads at once. Run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::backends {
namespace {

constexpr size_t kGroups = 24;
constexpr size_t kPerGroup = 3;
constexpr int kThreads = 8;
constexpr int kIterations = 400;
constexpr int64_t kSecond = 1'000'000'000;
// The series thread's k-th change (from 0) sets the window to 11 + k seconds, so a reader that
// sees a window knows how many of those changes are done.
constexpr int64_t kFirstWindow = 11 * kSecond;

struct Tally {
  std::atomic<uint64_t> counted{0};  // successful changes that raise the revision
  std::atomic<uint64_t> revision_fell{0};
  std::atomic<uint64_t> change_seen_uncounted{0};
  std::atomic<uint64_t> bad_windows{0};
};

void churn(const ReviewBackend& engine, int thread, Tally& tally) {
  std::mt19937 rng(static_cast<uint32_t>(thread) * 7919u + 1u);
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  uint64_t counted = 0;
  uint64_t last_revision = 0;
  for (int i = 0; i < kIterations; ++i) {
    const uint64_t group = pick(kGroups);
    const uint64_t item = group * kPerGroup + 1 + pick(kPerGroup);
    const uint64_t seen = engine.review_revision();
    if (seen < last_revision) tally.revision_fell.fetch_add(1);
    last_revision = seen;
    switch ((thread + i) % 7) {
      case 0: {
        const std::optional<Mark> marks[] = {Mark::Keep, Mark::Remove, std::nullopt};
        if (engine.set_member_mark(group, item, marks[pick(3)])) ++counted;
        break;
      }
      case 1:
        if (engine.pin_member(group, item, pick(2) == 0)) ++counted;
        break;
      case 2: {
        GroupViewDto view;
        view.sort = {{pick(2) == 0 ? GroupSortKey::MarkedCount : GroupSortKey::WastedBytes,
                      SortDirection::Desc}};
        if (pick(3) == 0) view.mark_filter = MarkFilter::AnyMarked;
        (void)engine.group_view(view);
        const auto window = engine.group_window(pick(kGroups), 10);
        const uint32_t rows = window.size() >= 16 ? uint32_t{window[12]} : 0;
        if (window.size() != 32 + 96 * size_t{rows}) tally.bad_windows.fetch_add(1);
        break;
      }
      case 3:
        if ((pick(2) == 0 ? engine.dismiss_group(group) : engine.undismiss_group(group))) ++counted;
        break;
      case 4:
        engine.clear_mark_history();
        if (engine.undo_mark()) ++counted;
        break;
      case 5: {
        // The window a reader sees must already be counted in the revision it reads after.
        const int64_t window = engine.list_series().window_ns;
        const uint64_t done =
            window >= kFirstWindow ? uint64_t((window - kFirstWindow) / kSecond) + 1 : 0;
        if (engine.review_revision() < 1 + done) tally.change_seen_uncounted.fetch_add(1);
        (void)engine.decision_summary();
        (void)engine.dismissal_summary();
        break;
      }
      default:
        (void)engine.group_detail(group);
        (void)engine.removals_view(0, 20, RemovalsSortKey::SizeDesc);
        break;
    }
  }
  tally.counted.fetch_add(counted);
}

void change_series(const ReviewBackend& engine, Tally& tally) {
  for (int k = 0; k < kIterations; ++k) {
    (void)engine.set_series_params(kFirstWindow + k * kSecond, 3);
    tally.counted.fetch_add(1);
  }
}

TEST(EngineStress, EightThreadsKeepTheRevisionCounted) {
  // The revision never falls, a finished change is never visible uncounted, and at the end it is
  // 1 (the binding) plus every successful counted change.
  quendry::testing::Scratch tmp;
  auto engine = build_engine_backend(testing::synthetic_outcome(kGroups, kPerGroup, 5), {});
  ASSERT_TRUE(bind_library_root(*engine, tmp.path()));
  const ReviewBackend& review = *engine;
  Tally tally;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads - 1; ++t) threads.emplace_back([&, t] { churn(review, t, tally); });
  threads.emplace_back([&] { change_series(review, tally); });
  for (auto& t : threads) t.join();

  EXPECT_EQ(tally.revision_fell.load(), 0u);
  EXPECT_EQ(tally.change_seen_uncounted.load(), 0u);
  EXPECT_EQ(tally.bad_windows.load(), 0u);
  EXPECT_EQ(engine->review_revision(), 1 + tally.counted.load());
}

}  // namespace
}  // namespace quendry::backends
