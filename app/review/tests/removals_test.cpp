// Removals view, folder rollup, report accounting and the cache-file order.
#include "app/review/removals.h"

#include <gtest/gtest.h>

#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

using testing::group;
using testing::member;

// Builds a member with no capture time and the given size, then sets its mark; leaving `mark` as
// nullopt gives an unmarked member, which can serve as a keeper.
ReviewMember m(uint64_t id, std::string path, uint64_t size,
               std::optional<Mark> mark = std::nullopt) {
  ReviewMember r = member(id, std::move(path), std::nullopt, size);
  r.mark = mark;
  return r;
}
// Shorthand marks for `m`: R for Remove and K for Keep.
const auto R = std::optional(Mark::Remove);
const auto K = std::optional(Mark::Keep);

// Only groups 0 and 1 give rows. Group 2 has no member left to keep, and group 3 is dismissed, so
// its Remove mark gives no row.
TEST(Removals, KeeperDeltaAndWhichGroupsGiveRows) {
  std::vector<GroupRow> gs{
      group(0, {m(1, "/a/1.jpg", 5000), m(2, "/a/2.jpg", 5000), m(3, "/a/3.jpg", 3000, R)}),
      group(1, {m(4, "/b/4.jpg", 2000, K), m(5, "/b/5.jpg", 8000, R)}),
      group(2, {m(6, "/c/6.jpg", 1, R), m(7, "/c/7.jpg", 2, R)}),  // all Remove: no rows
      group(3, {m(8, "/d/8.jpg", 1, R), m(9, "/d/9.jpg", 2)}),
  };
  // Dismissal alone drops group 3, even though it has a Remove mark beside an unmarked member.
  gs[3].dismissed = true;
  auto v = removals_view_impl(gs, 0, 100, RemovalsSortKey::GroupId);
  ASSERT_EQ(v.total_rows, 2u);
  // The delta is keeper size minus removal size: 5000 − 3000 = 2000. Of the two equal 5000-byte
  // candidates, the row names /a/2.jpg as keeper.
  EXPECT_EQ(v.rows[0], (RemovalRowDto{0, 3, "/a/3.jpg", 3000, 1'700'000'000'000'000'000, "/a/2.jpg",
                                      5000, 2000}));
  EXPECT_EQ(v.rows[1].keeper_path, "/b/4.jpg");
  // 2000 − 8000 = −6000: the delta is signed and goes negative when the keeper is smaller than the
  // removal.
  EXPECT_EQ(v.rows[1].delta_bytes, -6000);
}

// Rows are item 1 (10 bytes, delta 100 − 10 = 90), item 2 (10 bytes, delta 90) and item 4 (30
// bytes, delta 20 − 30 = −10). Ties between 1 and 2 resolve by item id ascending under every key,
// including SizeAsc.
TEST(Removals, SortOrdersAndTieBreaks) {
  std::vector<GroupRow> gs{
      group(0, {m(1, "C:\\a\\x.jpg", 10, R), m(2, "C:\\A\\x.jpg", 10, R), m(3, "/k", 100)}),
      group(1, {m(4, "/z", 30, R), m(5, "/k2", 20)}),
  };
  // Collects the item ids of the first ten rows under one sort key.
  auto items = [&](RemovalsSortKey key) {
    std::vector<uint64_t> out;
    for (const auto& r : removals_view_impl(gs, 0, 10, key).rows) out.push_back(r.item_id);
    return out;
  };
  EXPECT_EQ(items(RemovalsSortKey::SizeDesc), (std::vector<uint64_t>{4, 1, 2}));
  EXPECT_EQ(items(RemovalsSortKey::SizeAsc), (std::vector<uint64_t>{1, 2, 4}));
  // Paths compare bytewise and case-sensitively: '/' (0x2F) sorts before 'C', and 'A' sorts before
  // 'a'.
  EXPECT_EQ(items(RemovalsSortKey::PathAsc),
            (std::vector<uint64_t>{4, 2, 1}));  // "/" < "C:\A" < "C:\a"
  // Items 1 and 2 share delta 90 and come before item 4 at −10.
  EXPECT_EQ(items(RemovalsSortKey::DeltaDesc), (std::vector<uint64_t>{1, 2, 4}));
  EXPECT_EQ(items(RemovalsSortKey::GroupId), (std::vector<uint64_t>{1, 2, 4}));
}

TEST(Removals, PathOrderHoldsWhenLatePathsBreakTheSharedPrefix) {
  // The first 64 removals share "/lib/photos/"; later ones do not, or are shorter.
  std::vector<ReviewMember> ms{m(1, "/keep", 1)};
  // Sorting (path, id) pairs gives the reference order: bytewise by path, then by id.
  std::vector<std::pair<std::string, uint64_t>> expected;
  for (uint64_t i = 2; i < 90; ++i) {
    // Multiplying by 7919 scatters the path numbers so path order differs from id order. For
    // example, i = 2 gives 838 and i = 3 gives 757.
    std::string path = "/lib/photos/" + std::to_string((i * 7919) % 1000);
    // "/lib/photo" is shorter than the shared prefix, "/a" sorts before every other path, and
    // "/lib/photos/" is exactly the prefix.
    if (i == 80) path = "/lib/photo";
    if (i == 85) path = "/a";
    if (i == 86) path = "/lib/photos/";
    ms.push_back(m(i, path, i, R));
    expected.emplace_back(path, i);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<GroupRow> gs{group(0, std::move(ms))};
  // The group gives 88 rows (ids 2..89), so each window of 20 fits; the one at 50 covers reference
  // positions 50..69.
  for (uint64_t start : {0u, 10u, 50u}) {
    auto v = removals_view_impl(gs, start, 20, RemovalsSortKey::PathAsc);
    ASSERT_EQ(v.rows.size(), 20u);
    for (size_t i = 0; i < 20; ++i)
      EXPECT_EQ(v.rows[i].item_id, expected[start + i].second) << start + i;
  }
}

TEST(Removals, PathOrderHoldsWhenTheFirstRemovalsGiveNoRows) {
  // The first Remove marks lie in a dismissed group and in a group with every member marked
  // Remove; the removals that give rows share their prefix only up to the last few.
  std::vector<ReviewMember> dismissed{m(1, "/lib/photos/2020/a", 1, R), m(2, "/keep", 9)};
  // Every member here is marked Remove, so this group gives no rows even though its paths share
  // the prefix.
  std::vector<ReviewMember> all_removed;
  for (uint64_t i = 3; i < 70; ++i)
    all_removed.push_back(m(i, "/lib/photos/2020/" + std::to_string(i), 1, R));
  std::vector<ReviewMember> rows{m(100, "/keep", 9)};
  std::vector<std::pair<std::string, uint64_t>> expected;
  // Ids 101..139 give the only rows, 39 of them, kept against the unmarked member 100.
  for (uint64_t i = 101; i < 140; ++i) {
    std::string path = "/lib/photos/2020/" + std::to_string((i * 7919) % 1000);
    // One path diverges inside the shared prefix ("2019" against "2020") and one diverges much
    // earlier ("/lib/a").
    if (i == 130) path = "/lib/photos/2019/z";
    if (i == 135) path = "/lib/a";
    rows.push_back(m(i, path, i, R));
    expected.emplace_back(path, i);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<GroupRow> gs{group(0, std::move(dismissed)), group(1, std::move(all_removed)),
                           group(2, std::move(rows))};
  gs[0].dismissed = true;
  auto v = removals_view_impl(gs, 0, 100, RemovalsSortKey::PathAsc);
  // Only group 2 counts: the dismissed group and the all-Remove group add nothing to the total.
  ASSERT_EQ(v.total_rows, expected.size());
  ASSERT_EQ(v.rows.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(v.rows[i].item_id, expected[i].second) << i;
}

// Sizes equal ids, so SizeAsc order is id order over the 1198 removals with ids 2..1199.
TEST(Removals, WindowIsCappedAt500Rows) {
  std::vector<ReviewMember> ms{m(1, "/keep", 1)};
  for (uint64_t i = 2; i < 1200; ++i) ms.push_back(m(i, "/r" + std::to_string(i), i, R));
  std::vector<GroupRow> gs{group(0, std::move(ms))};
  // A request for 10,000 rows returns 500 while total_rows still counts all 1198.
  auto v = removals_view_impl(gs, 0, 10'000, RemovalsSortKey::SizeAsc);
  EXPECT_EQ(v.total_rows, 1198u);
  ASSERT_EQ(v.rows.size(), 500u);
  EXPECT_EQ(v.rows.front().item_id, 2u);
  // From start 1000 only 1198 − 1000 = 198 rows remain, and position 1000 holds id 1002.
  v = removals_view_impl(gs, 1000, UINT32_MAX, RemovalsSortKey::SizeAsc);
  ASSERT_EQ(v.rows.size(), 198u);
  EXPECT_EQ(v.rows.front().item_id, 1002u);
  // A start past the end gives an empty window but still reports the full total.
  v = removals_view_impl(gs, UINT64_MAX, UINT32_MAX, RemovalsSortKey::SizeDesc);
  EXPECT_EQ(v.total_rows, 1198u);
  EXPECT_TRUE(v.rows.empty());
}

// Folders take ids in order of first appearance: /f = 0, /g = 1, /h = 2. Rows sort by bytes
// descending.
TEST(FolderRollup, CountsGroupsOncePerFolderIncludingDismissedOnes) {
  std::vector<GroupRow> gs{
      group(0, {m(1, "/f/a.jpg", 10), m(2, "/f/b.jpg", 20), m(3, "/g/c.jpg", 30)}),
      group(1, {m(4, "/f/d.jpg", 5), m(5, "/h/e.jpg", 35)}),
  };
  // The dismissed group still adds d.jpg to /f and e.jpg to /h.
  gs[1].dismissed = true;
  const FolderTable t = build_folder_table(gs);
  auto rows = folder_rollup_impl(gs, t);
  ASSERT_EQ(rows.size(), 3u);
  // /f holds members in both groups, so it counts 2 groups and 3 members, with 10 + 20 + 5 = 35
  // bytes. The two members in group 0 count as one group.
  EXPECT_EQ(rows[0], (FolderRollupRowDto{0, "/f", 2, 3, 35}));
  EXPECT_EQ(rows[1], (FolderRollupRowDto{2, "/h", 1, 1, 35}));  // equal bytes: folder id order
  EXPECT_EQ(rows[2], (FolderRollupRowDto{1, "/g", 1, 1, 30}));
  FolderTable bare;  // without the cached per-member folder ids
  // Only the folder list is copied, so the rollup must reach the same rows without cached
  // per-member folder ids.
  bare.folders = t.folders;
  EXPECT_EQ(folder_rollup_impl(gs, bare), rows);
}

TEST(Accounting, TalliesByDismissalPromotionAndProtection) {
  std::vector<GroupRow> gs{
      group(0, {m(1, "/mock-library/p/a.jpg", 100, R), m(2, "/mock-library/o/b.jpg", 200)}),
      group(1, {m(3, "/mock-library/o/c.jpg", 10, R), m(4, "/mock-library/o/d.jpg", 20)}),
      group(2, {m(5, "/mock-library/o/e.jpg", 1, R), m(6, "/mock-library/p/f.jpg", 2)}),
      group(3, {m(7, "/mock-library/p/g.jpg", 1000), m(8, "/mock-library/o/h.jpg", 3000)}),
      group(4, {m(9, "/mock-library/p/i.jpg", 7), m(10, "/mock-library/o/j.jpg", 8)}),
  };
  gs[0].promoted = true;  // promoted, removes a protected member: ineligible only
  gs[1].promoted = true;  // reclaimable
  // group 2: unpromoted: needs verification
  gs[3].dismissed = true;
  FolderRoleTable roles = demo_folder_role_table();
  // Protecting /mock-library/p is what makes group 0 ineligible, since its Remove mark falls on
  // p/a.jpg.
  ASSERT_TRUE(add_folder_role_impl(roles, gs, "", "/mock-library/p", FolderRole::Protected));
  const ReportAccounting a = report_accounting_impl(gs, roles, 6);
  // The whole struct is compared at once, so any change to ReportAccounting's fields or their
  // order needs this literal updated.
  EXPECT_EQ(a, (ReportAccounting{10, 1, 1, 1, 4000, 1, 109, 3, 6, 2}));
}

TEST(CacheFiles, OldestFirstStable) {
  // Order follows the third value ascending: −5, then 10, then the 30s. "a" and "c" tie at 30 and
  // keep their input order.
  auto order = cache_file_order({{"a", 1, 30}, {"b", 1, 10}, {"c", 1, 30}, {"d", 1, -5}});
  std::vector<std::string> paths;
  for (const auto& r : order) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"d", "b", "a", "c"}));
}

}  // namespace
}  // namespace quendry::review
