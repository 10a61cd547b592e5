// The engine's review operations where the engine, not the review model, decides: which member
// identities a dismissal records, and the series settings over the engine's identity map.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "app/review/dismiss.h"
#include "app/review/store/dismissal_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::backends {
namespace {

using testing::chain_edges;
using testing::kTestPipeline;
using testing::synthetic_member;
using testing::synthetic_outcome;

TEST(EngineDismissals, AGroupWithAMemberWithoutIdRecordsTheOthersAndUndismissesCleanly) {
  // The record lists the sorted fingerprints of the members that have one and is incomplete;
  // undismissing finds that same record and removes it from the file.
  quendry::testing::Scratch tmp;
  auto outcome = synthetic_outcome(2, 0);
  outcome.groups[1].members = {synthetic_member("/p/b", 20, 500, 2'000),
                               synthetic_member("/p/x", 0),
                               synthetic_member("/p/a", 10, 700, 1'000)};
  outcome.groups[1].members[1].file_id.reset();
  outcome.groups[1].edges = chain_edges(3);
  review::DismissalStore store;
  store.path = tmp / "dismissals/lib.json";
  auto engine = build_engine_backend(outcome, store);

  auto dismissed = engine->dismiss_group(1);
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(dismissed->detail.dismissed);
  EXPECT_EQ(dismissed->save_error, std::nullopt);
  EXPECT_EQ(engine->review_revision(), 1u);
  const auto saved = review::load_dismissal_records(*store.path);
  ASSERT_EQ(saved.records.size(), 1u);
  EXPECT_EQ(saved.records[0].member_fingerprints,
            (review::FingerprintList{{"7:10", 700, 1'000}, {"7:20", 500, 2'000}}));
  EXPECT_FALSE(saved.records[0].complete);
  EXPECT_EQ(saved.records[0].pipeline_id, kTestPipeline);
  // An incomplete record can never re-apply, so it counts as stale while the group is dismissed.
  EXPECT_EQ(engine->dismissal_summary(), (DismissalSummaryDto{1, 1}));

  auto back = engine->undismiss_group(1);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->detail.dismissed);
  EXPECT_EQ(back->save_error, std::nullopt);
  EXPECT_EQ(engine->review_revision(), 2u);
  EXPECT_TRUE(review::load_dismissal_records(*store.path).records.empty());
  EXPECT_EQ(engine->dismissal_summary(), (DismissalSummaryDto{0, 0}));
}

TEST(EngineDismissals, AnIdOfNoGroupIsRefusedAndCountsNothing) {
  auto engine = build_engine_backend(synthetic_outcome(2, 2), {});
  for (const auto& answer : {engine->dismiss_group(2), engine->undismiss_group(2)}) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), CommandError(command_error::GroupNotFound{2}));
  }
  EXPECT_EQ(engine->review_revision(), 0u);
}

// Two byte copies written into `dir`, as a scan records them: the group they form looks identical,
// so "Verify all identical" promotes it.
pipeline::GroupRecord copies_in(const std::string& dir, const std::string& bytes) {
  pipeline::GroupRecord g;
  for (const char* name : {"/a.jpg", "/b.jpg"}) {
    const std::string path = dir + name;
    quendry::testing::write_file(path, bytes);
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    pipeline::MemberRecord m;
    m.path = path;
    m.file_id = file_id_text(st, path);
    m.size_bytes = static_cast<uint64_t>(st.st_size);
    m.mtime_ns = st.st_mtim.tv_sec * int64_t{1'000'000'000} + st.st_mtim.tv_nsec;
    g.members.push_back(std::move(m));
  }
  g.edges = chain_edges(2);
  for (auto& e : g.edges) e.match_class = pipeline::MatchClass::Identical;
  return g;
}

// "Verify all identical", then "Not a duplicate", then a rescan of the unchanged library: the new
// review builds the group unpromoted, so the record does not dismiss it (re-application matches
// the promotion state). The record named these very files: it is not stale, and the group is
// counted apart until the person dismisses it again, whatever they do in between. Records that
// could never match (incomplete, another pipeline) stay stale.
TEST(EngineDismissals, AGroupDismissedAfterVerifyingIsBackInTheNextReviewNotStale) {
  quendry::testing::Scratch tmp;
  const std::string lib = tmp / "lib";
  pipeline::MatchOutcome outcome = synthetic_outcome(0, 0);
  outcome.groups = {copies_in(lib + "/one", "first photo"), copies_in(lib + "/two", "second")};
  outcome.groups[1].members[1].file_id.reset();
  review::DismissalStore store;
  store.path = tmp / "dismissals/lib.json";
  {
    auto first = build_engine_backend(outcome, store);
    ASSERT_TRUE(bind_library_root(*first, lib).ok());
    ASSERT_TRUE(first->promote_all());
    ASSERT_TRUE(first->group_detail(0)->promoted);
    ASSERT_TRUE(first->dismiss_group(0));
    ASSERT_TRUE(first->dismiss_group(1));
  }
  review::DismissalStore saved = review::load_dismissal_records(*store.path);
  ASSERT_EQ(saved.records.size(), 2u);
  EXPECT_TRUE(saved.records[0].promoted);
  EXPECT_FALSE(saved.records[1].complete);
  review::DismissalRecord other_pipeline = saved.records[0];
  other_pipeline.pipeline_id = "another decoder/2";
  saved.records.push_back(other_pipeline);
  ASSERT_TRUE(review::save_dismissals(saved));

  auto next = build_engine_backend(outcome, review::load_dismissal_records(*store.path));
  ASSERT_TRUE(bind_library_root(*next, lib).ok());
  EXPECT_FALSE(next->group_detail(0)->dismissed);
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"the next review", [] {}},
      {"verified again", [&] { ASSERT_TRUE(next->promote_group(0)); }},
      {"dismissed again", [&] { ASSERT_TRUE(next->dismiss_group(0)); }},
      {"undismissed", [&] { ASSERT_TRUE(next->undismiss_group(0)); }},
  };
  const std::vector<DismissalSummaryDto> expected = {
      {0, 2, {}, 1, {0}}, {0, 2, {}, 1, {0}}, {1, 2, {}, 0}, {0, 2, {}, 0}};
  for (size_t k = 0; k < steps.size(); ++k) {
    steps[k].second();
    ASSERT_FALSE(HasFatalFailure()) << steps[k].first;
    EXPECT_EQ(next->dismissal_summary(), expected[k]) << steps[k].first;
  }
}

// One group whose three frames were captured a second apart: one burst series.
pipeline::MatchOutcome burst_outcome(bool all_ids) {
  auto outcome = synthetic_outcome(1, 3);
  for (size_t i = 0; i < 3; ++i)
    outcome.groups[0].members[i].captured_ns =
        1'700'000'000'000'000'000 + int64_t(i) * 1'000'000'000;
  if (!all_ids) outcome.groups[0].members[2].file_id.reset();
  return outcome;
}

TEST(EngineSeries, ChoicesKeepEachOtherAndGoStaleWithNewParameters) {
  // Collapsing stores no lead; a later lead keeps the collapsed flag; neither counts as a
  // change; new parameters make the stored record match no series.
  auto engine = build_engine_backend(burst_outcome(true), {});
  const SeriesListDto first = engine->list_series();
  ASSERT_EQ(first.series.size(), 1u);
  const std::string key = first.series[0].series_key;
  EXPECT_EQ(first.series[0].lead_item_id, 1u);

  ASSERT_TRUE(engine->set_series_collapsed(key, true));
  ASSERT_TRUE(engine->set_series_lead(key, 3));
  const SeriesListDto chosen = engine->list_series();
  EXPECT_TRUE(chosen.series[0].collapsed);
  EXPECT_EQ(chosen.series[0].lead_item_id, 3u);
  EXPECT_EQ(engine->review_revision(), 0u);

  auto outside = engine->set_series_lead(key, 99);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), CommandError(command_error::ItemNotFound{0, 99}));

  const SeriesListDto widened = engine->set_series_params(20'000'000'000, 3);
  EXPECT_EQ(widened.window_ns, 20'000'000'000);
  EXPECT_EQ(widened.stale_records, 1u);
  EXPECT_FALSE(widened.series[0].collapsed);
  EXPECT_EQ(engine->review_revision(), 1u);
}

TEST(EngineSeries, ASeriesWithAMemberWithoutIdCannotBeRemembered) {
  auto engine = build_engine_backend(burst_outcome(false), {});
  const SeriesListDto list = engine->list_series();
  ASSERT_EQ(list.series.size(), 1u);
  const std::string key = list.series[0].series_key;
  for (auto answer : {engine->set_series_collapsed(key, true), engine->set_series_lead(key, 1)}) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), CommandErrorKind::SeriesStateRefused);
  }
  auto missing = engine->set_series_collapsed("series:none", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CommandErrorKind::SeriesNotFound);
}

}  // namespace
}  // namespace quendry::backends
