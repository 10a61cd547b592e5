// The group view's filters and order, representative ids and the group-window record.
#include "app/review/group_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>

#include "app/review/testing/fixtures.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/child.h"
#include "engine/platform/testing/scratch.h"

// The view cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quendry::review {
namespace {

using testing::group;
using testing::member;
using TempDir = quendry::testing::Scratch;

// Builds a fixture member with a size and an optional mark.
ReviewMember m(uint64_t id, std::string path, uint64_t size,
               std::optional<Mark> mark = std::nullopt) {
  ReviewMember r = member(id, std::move(path), std::nullopt, size);
  r.mark = mark;
  return r;
}

// Group totals are 800, 2010, 1401 and 600 bytes. Group 3 is dismissed, and the filter cases show
// that dismissed groups are left out unless the mark filter asks for them.
std::vector<GroupRow> sample() {
  std::vector<GroupRow> gs{
      group(0, {m(1, "/Photos/2020/a.jpg", 500), m(2, "/Photos/b.jpg", 300, Mark::Keep)}),
      group(1, {m(3, "/Cam/img_0012.jpg", 1000, Mark::Remove), m(4, "/Cam/x.jpg", 1000),
                m(5, "/x.jpg", 10, Mark::Keep)}),
      group(2, {m(6, "photo.jpg", 700), m(7, "a/b\\c.jpg", 700, Mark::Keep),
                m(8, "a/b/d.jpg", 1, Mark::Keep)}),
      group(3, {m(9, "/l/q.jpg", 300), m(10, "/l/r.jpg", 300)}),
  };
  // Only group 1 is Verified and promoted.
  gs[1].contract_tier = ContractTier::Verified;
  gs[1].promoted = true;
  gs[1].max_hamming = 7;
  gs[2].perceptual_tier = PerceptualTier::LooksSimilar;
  gs[3].dismissed = true;
  gs[3].members[1].pinned = true;
  gs[0].members[0].keep_reason = "kept: largest";
  return gs;
}

// The folder table is built fresh from the same groups, so its folder ids match those checked in
// the folder test.
std::vector<uint64_t> view(const std::vector<GroupRow>& gs, const GroupViewDto& v) {
  return group_view_impl(gs, build_folder_table(gs), v);
}

TEST(GroupView, ParentFolderAndFolderTable) {
  // A file at the root has the empty folder, while a bare name with no slash is its own folder.
  EXPECT_EQ(parent_folder("/x.jpg"), "");
  EXPECT_EQ(parent_folder("photo.jpg"), "photo.jpg");
  // A backslash is part of a file or folder name, never a separator.
  EXPECT_EQ(parent_folder("/lib/a\\b.jpg"), "/lib");
  EXPECT_EQ(parent_folder("/lib/a\\b/c.jpg"), "/lib/a\\b");
  EXPECT_EQ(parent_folder("a\\b.jpg"), "a\\b.jpg");
  // Folders come sorted and deduplicated, so an id is a position: "" is 0, /Cam is 1, /Photos is
  // 2, and so on up to photo.jpg at 7.
  const FolderTable t = build_folder_table(sample());
  EXPECT_EQ(t.folders, (std::vector<std::string>{"", "/Cam", "/Photos", "/Photos/2020", "/l", "a",
                                                 "a/b", "photo.jpg"}));
  // "a/b\c.jpg" lies in "a", "a/b/d.jpg" in "a/b": with "photo.jpg", three folders.
  EXPECT_EQ(distinct_folder_count(sample()[2]), 3);
}

TEST(GroupView, Filters) {
  const auto gs = sample();
  // Eight folders, so id 8 is the first one past the end.
  const uint64_t table_size = build_folder_table(gs).folders.size();
  struct Case {
    const char* name;
    GroupViewDto view;
    std::vector<uint64_t> expected;
  } cases[] = {
      {"nothing set", {}, {0, 1, 2}},
      {"blank query", {.path_query = " \t\xE2\x80\x83 "}, {0, 1, 2}},
      {"trimmed, case-folded query", {.path_query = "  IMG_00 "}, {1}},
      {"query names a folder", {.path_query = "/photos"}, {0}},
      {"dismissed and similar",
       {.tier_filter = TierFilter::Similar, .mark_filter = MarkFilter::Dismissed},
       {3}},
      {"dismissed and verified",
       {.tier_filter = TierFilter::Verified, .mark_filter = MarkFilter::Dismissed},
       {}},
      {"verified", {.tier_filter = TierFilter::Verified}, {1}},
      {"any marked", {.mark_filter = MarkFilter::AnyMarked}, {0, 1, 2}},
      {"unmarked", {.mark_filter = MarkFilter::Unmarked}, {}},
      {"promoted", {.mark_filter = MarkFilter::Promoted}, {1}},
      {"unpromoted", {.mark_filter = MarkFilter::Unpromoted}, {0, 2}},
      {"minimum equal to a total", {.min_group_bytes = 1401}, {1, 2}},
      {"folder is exact parent", {.folder_id = 2}, {0}},  // /Photos, not /Photos/2020
      // "a/b\c.jpg" is not in the folder "a/b" (id 6), whose only member is "a/b/d.jpg".
      {"a backslash name stays in its folder", {.folder_id = 5}, {2}},
      {"folder id equal to the table size", {.folder_id = table_size}, {}},
      {"huge folder id", {.folder_id = UINT64_MAX}, {}},
  };
  // "Unmarked" is empty because each non-dismissed group holds a mark, and a Keep mark counts for
  // "any marked". The 1401 minimum keeps group 2, whose total is exactly 1401, so the bound is
  // inclusive. Folder 5 is "a", which holds "a/b\c.jpg".
  for (const Case& c : cases) EXPECT_EQ(view(gs, c.view), c.expected) << c.name;
}

TEST(GroupView, SortKeysDirectionsAndTies) {
  const auto gs = sample();
  using P = SortPair;
  struct Case {
    std::vector<SortPair> sort;
    std::vector<uint64_t> expected;
  } cases[] = {
      {{{GroupSortKey::Bytes, SortDirection::Desc}}, {1, 2, 0}},
      {{{GroupSortKey::MarkedCount, SortDirection::Desc}}, {1, 0, 2}},  // Keep marks do not count
      {{{GroupSortKey::Tier, SortDirection::Asc}, {GroupSortKey::MemberCount, SortDirection::Desc}},
       {1, 2, 0}},
      {{{GroupSortKey::WastedBytes, SortDirection::Asc}}, {0, 2, 1}},
      {{{GroupSortKey::FolderCount, SortDirection::Desc}}, {2, 0, 1}},  // 3, 2, 2 folders
      {{{GroupSortKey::MaxHamming, SortDirection::Desc},
        {GroupSortKey::Default, SortDirection::Desc}},
       {1, 2, 0}},
      // Only the first three pairs count: the fourth would reverse the tie.
      {{P{GroupSortKey::Tier, SortDirection::Desc}, P{GroupSortKey::Tier, SortDirection::Desc},
        P{GroupSortKey::Tier, SortDirection::Desc}, P{GroupSortKey::Default, SortDirection::Desc},
        P{GroupSortKey::Default, SortDirection::Desc}},
       {0, 2, 1}},
  };
  for (const Case& c : cases) {
    GroupViewDto v;
    v.sort = c.sort;
    // Bytes descending follows the totals 2010, 1401 and 800. The wasted figures 300, 1010 and 701
    // equal each total less its largest member. Ties, such as the two folders each in groups 0 and
    // 1, fall back to ascending group id here.
    EXPECT_EQ(view(gs, v), c.expected);
  }
}

TEST(GroupView, RepresentativeIds) {
  auto ids = [](std::vector<std::optional<Mark>> marks) {
    std::vector<ReviewMember> ms;
    for (size_t i = 0; i < marks.size(); ++i) ms.push_back(m(i + 1, "/a.jpg", 1, marks[i]));
    return representative_item_ids(group(0, std::move(ms)));
  };
  const auto K = std::optional(Mark::Keep);
  const auto R = std::optional(Mark::Remove);
  const std::optional<Mark> N;
  // Four slots plus the number filled. The Keep member 2 leads and the others follow in order;
  // unused slots hold 0.
  EXPECT_EQ(ids({N, K, N, N, N}), (RepresentativeIds{{2, 1, 3, 4}, 4}));
  EXPECT_EQ(ids({R, R, N}), (RepresentativeIds{{1, 2, 3, 0}, 3}));
  // With four removals and one unmarked member, the unmarked member 5 takes the last slot ahead of
  // the fourth removal.
  EXPECT_EQ(ids({R, R, R, R, N}), (RepresentativeIds{{1, 2, 3, 5}, 4}));
  EXPECT_EQ(ids({R, R}), (RepresentativeIds{{1, 2, 0, 0}, 2}));
  EXPECT_EQ(ids({}), (RepresentativeIds{{0, 0, 0, 0}, 0}));
}

// Groups passed out of order come back ordered by wasted bytes, largest first.
TEST(GroupView, WarmUpOrderByWastedBytesThenId) {
  auto gs = sample();
  std::vector<const GroupRow*> refs{&gs[2], &gs[0], &gs[1]};
  auto order = warm_up_order(refs);
  EXPECT_EQ(order[0]->group_id, 1u);  // wasted 1010
  EXPECT_EQ(order[1]->group_id, 2u);  // wasted 701
  EXPECT_EQ(order[2]->group_id, 0u);  // wasted 300
  gs[0].members = {m(1, "/a", 5), m(2, "/b", 5)};
  gs[2].members = {m(3, "/c", 9), m(4, "/d", 5)};
  order = warm_up_order({&gs[2], &gs[0]});
  // Both groups now waste 5 bytes (10 − 5 and 14 − 9), so the lower id, 0, comes first.
  EXPECT_EQ(order[0]->group_id, 0u);
}

// Two lowercase hex digits per byte, high nibble first, so the record can be compared as text with
// the script's output.
std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

// The record as the independent script writes it from the same groups.
std::string scripted_window(const std::vector<GroupRow>& gs,
                            const std::optional<std::vector<uint64_t>>& order, uint64_t start,
                            uint64_t count) {
  // A JSON description of every group, member and mark, plus the window arguments, written to a
  // scratch file for the script.
  Json description;
  description["groups"] = Json::array();
  for (const GroupRow& g : gs) {
    Json jg{{"group_id", g.group_id},
            {"perceptual", static_cast<int>(g.perceptual_tier)},
            {"contract", static_cast<int>(g.contract_tier)},
            {"promoted", g.promoted},
            {"dismissed", g.dismissed},
            {"max_hamming", g.max_hamming},
            {"members", Json::array()}};
    for (const ReviewMember& r : g.members) {
      Json jm{
          {"item_id", r.item_id}, {"path", r.path}, {"size", r.size_bytes}, {"pinned", r.pinned}};
      // Marks are written by name; a missing mark or reason is written as null.
      jm["mark"] = r.mark ? Json(r.mark == Mark::Keep ? "Keep" : "Remove") : Json();
      jm["keep_reason"] = r.keep_reason ? Json(*r.keep_reason) : Json();
      jg["members"].push_back(jm);
    }
    description["groups"].push_back(jg);
  }
  description["view"] = order ? Json(*order) : Json();
  description["start"] = start;
  description["count"] = count;
  TempDir tmp;
  const std::string input = tmp.sub("window.json");
  std::ofstream(input) << json_dump(description);
  // The script's printed text, trimmed, is compared against the hex of the record written here.
  return quendry::testing::trimmed(
      quendry::testing::run_program(
          {"python3", std::string(QUENDRY_SOURCE_DIR) + "/app/review/tests/group_window.py", input})
          .out);
}

TEST(GroupWindow, MatchesAnIndependentWriter) {
  auto gs = sample();
  // A Remove in group 0 and a pinned member in group 2 put both flags into the records.
  gs[0].members.push_back(m(11, "/Photos/c.jpg", 50, Mark::Remove));
  gs[2].members[2].pinned = true;
  struct Case {
    std::optional<std::vector<uint64_t>> order;
    uint64_t start;
    uint32_t count;
  } cases[] = {
      {std::nullopt, 0, 100},
      {std::vector<uint64_t>{2, 0, 1}, 1, 2},
      {std::vector<uint64_t>{3, 1}, 0, 100},
      {std::nullopt, 3, 1},
  };
  // An explicit order may name the dismissed group 3. Without an order all four groups count, so
  // start 3 with count 1 reaches the last one.
  for (const Case& c : cases)
    EXPECT_EQ(hex(write_group_window(gs, c.order, c.start, c.count)),
              scripted_window(gs, c.order, c.start, c.count));
}

TEST(GroupWindow, FolderCountsFromTheTableOnlyWhereItDescribesTheGroup) {
  const auto before = sample();
  auto gs = before;
  gs[0].members.push_back(m(11, "/new/c.jpg", 50));  // a third folder the old table lacks
  // Group 0 gained a member in /new, so only the first table describes it. The others are stale,
  // from another review, or empty.
  const FolderTable tables[] = {
      build_folder_table(gs),           // this review's
      build_folder_table(before),       // group 0 has a member more than it says
      build_folder_table({before[1]}),  // another review's
      FolderTable{},                    // empty
  };
  for (const auto& order :
       {std::optional<std::vector<uint64_t>>{}, std::optional<std::vector<uint64_t>>{{3, 0, 2}}}) {
    const std::string want = scripted_window(gs, order, 0, 100);
    // Every table gives the script's bytes, so a table that does not describe a group never
    // supplies that group's folder count.
    for (size_t t = 0; t < std::size(tables); ++t)
      EXPECT_EQ(hex(write_group_window(gs, tables[t], order, 0, 100)), want) << "table " << t;
  }
}

TEST(GroupWindow, PastTheEndIsTheHeaderAlone) {
  const auto gs = sample();
  // Start 9 is past the two ordered ids, so no rows follow the 32-byte header.
  const auto bytes = write_group_window(gs, std::vector<uint64_t>{1, 2}, 9, 100);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(hex(bytes),
            "57475642"
            "0300"
            "2000"
            "60000000"
            "00000000"
            "0200000000000000"
            "0200000000000000");
  // A zero count also yields only the header.
  EXPECT_EQ(write_group_window(gs, std::nullopt, 0, 0).size(), 32u);
}

TEST(GroupWindow, AnyStartAndCountStaysInBounds) {
  const auto gs = sample();
  std::mt19937_64 rng(7);
  // Starts near 2^64 paired with large counts make start + count pass the 64-bit range.
  const uint64_t starts[] = {0, 1, 3, 4, 5, UINT64_MAX, UINT64_MAX - 1, 1ull << 63};
  const uint32_t counts[] = {0, 1, 2, UINT32_MAX, UINT32_MAX - 1};
  auto check = [&](uint64_t start, uint32_t count,
                   const std::optional<std::vector<uint64_t>>& order) {
    const auto bytes = write_group_window(gs, order, start, count);
    const uint64_t total = order ? order->size() : gs.size();
    // Each row is 96 bytes after the 32-byte header. The size must divide evenly, and the row
    // count must stay within both the count and the groups available.
    const uint64_t rows = (bytes.size() - 32) / 96;
    ASSERT_EQ(bytes.size(), 32 + 96 * rows);
    ASSERT_LE(rows, std::min<uint64_t>(count, total));
  };
  for (uint64_t s : starts)
    for (uint32_t c : counts) {
      check(s, c, std::nullopt);
      check(s, c, std::vector<uint64_t>{3, 2, 1, 0});
    }
  // The fixed seed 7 makes these 2000 random starts, counts and orders repeat on every run.
  for (int i = 0; i < 2000; ++i)
    check(rng(), static_cast<uint32_t>(rng()),
          rng() % 2 ? std::optional<std::vector<uint64_t>>{} : std::vector<uint64_t>{0, 1});
}

}  // namespace
}  // namespace quendry::review
