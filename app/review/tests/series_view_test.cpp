// The series view: leads, deltas, stored choices, stale records and the parameter clamp.
#include "app/review/series_view.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

namespace ce = command_error;
using testing::group;
using testing::kSec;
using testing::member;

// 1.7 × 10^9 seconds, as nanoseconds.
constexpr int64_t kBase = 1'700'000'000 * kSec;

// One group whose burst is members 1..3 at base − 1,999,999 ns, base, base + 1,999,999 ns,
// plus member 4 outside any run. Demo snapshots: every member has a stable id.
std::vector<GroupRow> review() {
  // Member 4 has no capture time. The ±1,999,999 ns offsets make millisecond deltas truncate: the
  // lead-relative deltas come out 1 and 3, not 2 and 4.
  return {group(
      0,
      {member(1, "/mock-library/a.jpg", kBase - 1'999'999), member(2, "/mock-library/b.jpg", kBase),
       member(3, "/mock-library/c.jpg", kBase + 1'999'999), member(4, "/mock-library/d.jpg")})};
}

// Each member's delta from the lead in ms, in member order.
std::vector<int64_t> deltas(const SeriesDto& s) {
  std::vector<int64_t> out;
  for (const auto& m : s.members) out.push_back(m.delta_from_lead_ms);
  return out;
}

TEST(SeriesView, DefaultLeadIsTheEarliestAndAStoredLeadShiftsTheDeltas) {
  auto groups = review();
  FolderRoleTable roles = demo_folder_role_table();
  SeriesStateStore store;
  const SeriesParams params{};
  auto list = list_series_impl(groups, roles, store, params, "p", demo_snapshot_of);
  ASSERT_EQ(list.series.size(), 1u);
  EXPECT_EQ(list.algo_version, "series-v1");
  EXPECT_EQ(list.raw_jpeg_mode, "raw-jpeg-exclude-pair-v1");
  EXPECT_EQ(list.window_ns, 10 * kSec);
  EXPECT_EQ(list.series[0].lead_item_id, 1u);
  // From lead 1: 1,999,999 ns gives 1 ms and 3,999,998 ns gives 3 ms.
  EXPECT_EQ(deltas(list.series[0]), (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ(list.series[0].members[1].member.captured_unix, 1'700'000'000);

  const std::string key = list.series[0].series_key;
  // Both setters write one record under the same key. The last write's time, 78, becomes
  // updated_at_unix.
  ASSERT_TRUE(set_series_lead_impl(groups, store, params, "p", demo_snapshot_of, key, 2, 77));
  ASSERT_TRUE(
      set_series_collapsed_impl(groups, store, params, "p", demo_snapshot_of, key, true, 78));
  list = list_series_impl(groups, roles, store, params, "p", demo_snapshot_of);
  EXPECT_EQ(list.series[0].lead_item_id, 2u);
  EXPECT_TRUE(list.series[0].collapsed);
  // With lead 2 the outer offsets of ∓1,999,999 ns truncate to −1 and 1.
  EXPECT_EQ(deltas(list.series[0]), (std::vector<int64_t>{-1, 0, 1}));
  ASSERT_EQ(store.records.size(), 1u);
  EXPECT_EQ(store.records[0].lead->captured_ns, kBase);  // the collapsed setter kept the lead
  EXPECT_EQ(store.records[0].updated_at_unix, 78u);

  ASSERT_TRUE(set_series_lead_impl(groups, store, params, "p", demo_snapshot_of, key, 3, 79));
  EXPECT_TRUE(store.records[0].collapsed);  // and the lead setter keeps the flag
  EXPECT_EQ(
      list_series_impl(groups, roles, store, params, "p", demo_snapshot_of).series[0].lead_item_id,
      3u);

  // New parameters give new keys: the record no longer applies and counts as stale.
  list = list_series_impl(groups, roles, store, SeriesParams{11 * kSec, 3}, "p", demo_snapshot_of);
  // Under an 11 s window the stored key matches no current series, so it counts as stale and the
  // defaults return: not collapsed, lead 1.
  EXPECT_EQ(list.stale_records, 1u);
  EXPECT_FALSE(list.series[0].collapsed);
  EXPECT_EQ(list.series[0].lead_item_id, 1u);
}

// Item 4 belongs to group 0 but to no run, so choosing it as lead is refused as ItemNotFound{0,
// 4}.
TEST(SeriesView, RefusalsForUnknownKeysOtherMembersAndIncompleteSeries) {
  auto groups = review();
  SeriesStateStore store;
  const SeriesParams params{};
  auto key = list_constituted_series_demo(groups, params, "p")[0].series_key;
  EXPECT_EQ(
      set_series_lead_impl(groups, store, params, "p", demo_snapshot_of, "series:00", 1, 0).error(),
      CommandError(ce::SeriesNotFound{"series:00",
                                      "no current series has this key — parameters or "
                                      "content changed; refetch the series view"}));
  EXPECT_EQ(set_series_lead_impl(groups, store, params, "p", demo_snapshot_of, key, 4, 0).error(),
            CommandError(ce::ItemNotFound{0, 4}));

  groups[0].members[1].has_file_id = false;  // the series becomes incomplete, with a new key
  key = list_constituted_series_demo(groups, params, "p")[0].series_key;
  const CommandError refused = ce::SeriesStateRefused{
      key,
      "this series has a member without a stable file id, so no persisted record can prove it "
      "applies to this exact constituted series (fail closed)"};
  EXPECT_EQ(
      set_series_collapsed_impl(groups, store, params, "p", demo_snapshot_of, key, true, 0).error(),
      refused);
  EXPECT_EQ(set_series_lead_impl(groups, store, params, "p", demo_snapshot_of, key, 1, 0).error(),
            refused);
  // Both refusals leave the store untouched.
  EXPECT_TRUE(store.records.empty());

  // A stored record is never applied to an incomplete series, even under its key.
  SeriesStateRecord forged;
  forged.series_key = key;
  forged.complete = true;
  forged.collapsed = true;
  store.records.push_back(forged);
  auto list =
      list_series_impl(groups, demo_folder_role_table(), store, params, "p", demo_snapshot_of);
  EXPECT_FALSE(list.series[0].collapsed);
  // The forged record is neither applied nor counted as stale, although its key matches a current
  // series.
  EXPECT_EQ(list.stale_records, 0u);
}

TEST(SeriesView, UpsertReplacesByKey) {
  SeriesStateStore store;
  SeriesStateRecord a;
  a.series_key = "series:a";
  SeriesStateRecord b;
  b.series_key = "series:b";
  upsert_series_state(store, a);
  upsert_series_state(store, b);
  a.collapsed = true;
  // The second upsert of series:a keeps two records, and the updated one ends at index 1, after
  // series:b.
  upsert_series_state(store, a);
  ASSERT_EQ(store.records.size(), 2u);
  EXPECT_EQ(store.records[1], a);
  EXPECT_TRUE(find_series_state(store, "series:a")->collapsed);
  // A key with no record gives nullptr.
  EXPECT_EQ(find_series_state(store, "series:c"), nullptr);
}

// Windows clamp to 1 s..600 s and minimum sizes to 2..10. The all-ones window falls back to 1 s
// rather than to the cap.
TEST(SeriesView, ParametersAreClampedAsTheBackEndsSetThem) {
  constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t window;
    uint32_t min_size;
    SeriesParams expected;
  } cases[] = {
      {0, 0, {1'000'000'000, 2}},
      {1'000'000'001, 3, {1'000'000'001, 3}},
      {kU64Max, 11, {1'000'000'000, 10}},  // reads as -1 when signed
      {700'000'000'000, 2, {600'000'000'000, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_series_params(c.window, c.min_size), c.expected);
}

}  // namespace
}  // namespace quendry::review
