// Burst-series formation, the RAW+JPEG rule, snapshots and series keys.
#include "app/review/series.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <string>

#include "app/review/testing/fixtures.h"
#include "engine/platform/testing/child.h"

namespace quendry::review {
namespace {

using testing::burst;
using testing::group;
using testing::kSec;
using testing::member;

// Extreme capture times for the overflow checks.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Maps each run's member indexes to item ids, so expectations read as ids whatever the members'
// order in the group.
std::vector<std::vector<uint64_t>> run_ids(const GroupRow& g, const SeriesRuns& r) {
  std::vector<std::vector<uint64_t>> out;
  for (const auto& run : r.runs) {
    out.emplace_back();
    for (size_t i : run) out.back().push_back(g.members[i].item_id);
  }
  return out;
}

// Frames are 8 s apart and span 24 s. All four join because each gap is measured from the run's
// latest frame, not from its first.
TEST(SeriesRuns, GapIsMeasuredToTheLastFrameNotTheFirst) {
  GroupRow g = burst(0, 1, {0, 8, 16, 24});
  SeriesRuns r = form_series_runs(g, SeriesParams{});
  EXPECT_EQ(run_ids(g, r), (std::vector<std::vector<uint64_t>>{{1, 2, 3, 4}}));
}

// Three frames: the second at `gap`, the third 1 s after it.
TEST(SeriesRuns, WindowBoundaryAndMinimumSize) {
  // (gap after the first frame in ns, min_size) -> the runs formed from three frames.
  const int64_t window = 10 * kSec;
  struct Case {
    int64_t gap;
    uint32_t min_size;
    std::vector<std::vector<uint64_t>> runs;
  } cases[] = {
      {window, 3, {{1, 2, 3}}},
      {window + 1, 3, {}},        // frames 2 and 3 alone are too few
      {window + 1, 2, {{2, 3}}},  // ... but enough with min_size 2
      {0, 3, {{1, 2, 3}}},
  };
  // A gap equal to the window still joins, so the bound is inclusive; one nanosecond more splits
  // off the first frame.
  for (const Case& c : cases) {
    GroupRow g = group(0, {member(1, "/l/a.jpg", 0), member(2, "/l/b.jpg", c.gap),
                           member(3, "/l/c.jpg", c.gap + kSec)});
    // SeriesParams takes the window in ns first, then the minimum run size.
    SeriesRuns r = form_series_runs(g, SeriesParams{static_cast<uint64_t>(window), c.min_size});
    EXPECT_EQ(run_ids(g, r), c.runs) << c.gap << " " << c.min_size;
  }
}

// Items 9 and 4 share 5 s and order as 4, 9. Item 7 has no capture time and is left out, and item
// 2 at 6 s follows.
TEST(SeriesRuns, EqualTimesOrderByItemIdAndMembersWithoutTimeStayOut) {
  GroupRow g = group(0, {member(9, "/l/a.jpg", 5 * kSec), member(4, "/l/b.jpg", 5 * kSec),
                         member(7, "/l/c.jpg", std::nullopt), member(2, "/l/d.jpg", 6 * kSec)});
  SeriesRuns r = form_series_runs(g, SeriesParams{});
  EXPECT_EQ(run_ids(g, r), (std::vector<std::vector<uint64_t>>{{4, 9, 2}}));
}

// Pairing compares stems case-insensitively and needs exactly one RAW extension. The partner need
// not be a JPEG, as the png case shows.
TEST(SeriesRuns, RawJpegPairsAreExcludedAndCounted) {
  struct Case {
    std::vector<std::string> names;  // the first two, plus three ordinary frames
    uint64_t excluded;
  } cases[] = {
      {{"IMG_1.CR2", "img_1.jpg"}, 2},     {{"IMG_1.CR2", "IMG_1.DNG"}, 0},  // two RAW extensions
      {{"IMG_1.CR3", "IMG_1.JPG"}, 0},      // cr3 is not a RAW extension
      {{"IMG_1", "IMG_1.NEF"}, 0},          // no extension never pairs
      {{"IMG_1.", "IMG_1.ARW"}, 0},         // a trailing dot leaves no extension
      {{"d/IMG_1.raw", "e/img_1.png"}, 2},  // stems pair across folders
      {{"d\\IMG_1.raw", "img_1.png"}, 0},   // a backslash is part of the stem
  };
  // Five frames 1 s apart. Even after a pair is excluded three frames remain, so one run always
  // forms.
  for (const Case& c : cases) {
    GroupRow g = group(0, {member(1, "/l/" + c.names[0], 0), member(2, "/l/" + c.names[1], kSec),
                           member(3, "/l/x.jpg", 2 * kSec), member(4, "/l/y.jpg", 3 * kSec),
                           member(5, "/l/z.jpg", 4 * kSec)});
    SeriesRuns r = form_series_runs(g, SeriesParams{});
    EXPECT_EQ(r.raw_jpeg_excluded, c.excluded) << c.names[0];
    ASSERT_EQ(r.runs.size(), 1u);
    // The run holds 5 or 3 frames: the excluded pair never enters it.
    EXPECT_EQ(r.runs[0].size(), 5 - c.excluded) << c.names[0];
  }
}

TEST(SeriesRuns, NonAsciiStemsPairUnderTheFullLowerCaseMapping) {
  struct Case {
    std::string raw, other;
    uint64_t excluded;
  } cases[] = {
      {"\xC3\x89T\xC3\x89.CR2", "\xC3\xA9t\xC3\xA9.jpg", 2},  // ÉTÉ and été
      {"\xE2\x84\xAAX.NEF", "kx.jpg", 2},  // the Kelvin sign lowers to an ASCII k
      {"Stra\xC3\x9F"
       "e.CR2",
       "STRASSE.jpg", 0},  // ß stays ß when lowered
  };
  // Same five-frame layout as the ASCII cases. Only the pair's names vary.
  for (const Case& c : cases) {
    GroupRow g = group(0, {member(1, "/l/" + c.raw, 0), member(2, "/l/" + c.other, kSec),
                           member(3, "/l/x.jpg", 2 * kSec), member(4, "/l/y.jpg", 3 * kSec),
                           member(5, "/l/z.jpg", 4 * kSec)});
    SeriesRuns r = form_series_runs(g, SeriesParams{});
    EXPECT_EQ(r.raw_jpeg_excluded, c.excluded) << c.other;
  }
}

// The group has a CR2/jpg pair and three more frames, yet dismissal yields no runs and no
// exclusion count.
TEST(SeriesRuns, DismissedGroupHasNothing) {
  GroupRow g =
      group(0, {member(1, "/l/a.CR2", 0), member(2, "/l/a.jpg", kSec), member(3, "/l/b.jpg", 0),
                member(4, "/l/c.jpg", kSec), member(5, "/l/d.jpg", 2 * kSec)});
  g.dismissed = true;
  SeriesRuns r = form_series_runs(g, SeriesParams{});
  EXPECT_TRUE(r.runs.empty());
  EXPECT_EQ(r.raw_jpeg_excluded, 0u);
}

TEST(SeriesRuns, ExtremeCaptureTimesNeverOverflow) {
  // The gap between the two ends of the 64-bit range does not fit in 64 bits.
  GroupRow g = group(0, {member(1, "/l/a.jpg", kMin), member(2, "/l/b.jpg", kMin + 1),
                         member(3, "/l/c.jpg", kMax - 1), member(4, "/l/d.jpg", kMax)});
  // From kMin + 1 to kMax − 1 is 2^64 − 3 ns. That gap fits in an unsigned 64-bit window but not a
  // signed one, and the maximum window joins all four frames.
  SeriesRuns r = form_series_runs(g, SeriesParams{std::numeric_limits<uint64_t>::max(), 2});
  EXPECT_EQ(run_ids(g, r), (std::vector<std::vector<uint64_t>>{{1, 2, 3, 4}}));
  // A 10 s window splits the far ends into two runs. With min_size 2, both are kept.
  r = form_series_runs(g, SeriesParams{10 * kSec, 2});
  EXPECT_EQ(run_ids(g, r), (std::vector<std::vector<uint64_t>>{{1, 2}, {3, 4}}));
}

// The name after the last '/' splits at its last dot, and both parts are lower-cased. A leading
// dot alone or no dot gives neither part, and a trailing dot gives a stem only.
TEST(SeriesNames, StemAndExtensionOfTheFileName) {
  struct Case {
    const char* path;
    std::optional<std::string> stem;
    std::optional<std::string> ext;
  } cases[] = {
      {".hidden", std::nullopt, std::nullopt},
      {"/l/IMG_1.", "img_1", std::nullopt},
      {"/l/a.b.JPG", "a.b", "jpg"},
      {"/l/x\\Y.Cr2", "x\\y", "cr2"},  // a backslash is part of the name
      {"/l/noext", std::nullopt, std::nullopt},
      {"/l/\xC3\x84RGER.JPG", "\xC3\xA4rger", "jpg"},  // full Unicode mapping, not ASCII only
      {"/l/\xFF\x41.JPG",
       "\xFF"
       "a",
       "jpg"},  // not UTF-8: bytes kept, ASCII lowered
  };
  for (const Case& c : cases) {
    NameParts p = file_name_parts(c.path);
    EXPECT_EQ(p.stem, c.stem) << c.path;
    EXPECT_EQ(p.extension, c.ext) << c.path;
  }
}

// delta_ms(a, b) is (a − b) ns in whole ms, truncated toward zero: 1,999,999 ns gives 1 and
// −1,999,999 gives −1. seconds_to_ns_saturating clamps at the int64 bounds.
TEST(SeriesTime, DeltaTruncatesTowardZeroAndSecondsSaturate) {
  EXPECT_EQ(delta_ms(1'999'999, 0), 1);
  EXPECT_EQ(delta_ms(0, 1'999'999), -1);
  EXPECT_EQ(delta_ms(999'999, 0), 0);
  EXPECT_EQ(delta_ms(kMax, kMin), 18'446'744'073'709);  // (2^64 - 1) / 10^6
  EXPECT_EQ(delta_ms(kMin, kMax), -delta_ms(kMax, kMin));
  EXPECT_EQ(seconds_to_ns_saturating(3), 3 * kSec);
  EXPECT_EQ(seconds_to_ns_saturating(kMax / 2), kMax);
  EXPECT_EQ(seconds_to_ns_saturating(kMin / 2), kMin);
}

TEST(SeriesSnapshots, IdentityTableThenScaledSeconds) {
  MemberIdentityTable table;
  // MemberIdentity holds a path, an optional file id, a number and an mtime in ns. The table's
  // mtime wins over the member's own.
  table[1] = MemberIdentity{"/l/a.jpg", std::string("7:11"), 10, 123};
  table[2] = MemberIdentity{"/l/b.jpg", std::nullopt, 10, 456};
  ReviewMember a = member(1, "/l/a.jpg");
  ReviewMember b = member(2, "/l/b.jpg");
  ReviewMember c = member(3, "/l/c.jpg");
  // Member 3 is absent from the table, so its own mtime is used. It is read as seconds, and kMax /
  // 10 × 10^9 overflows, saturating to kMax.
  c.mtime = kMax / 10;
  SnapshotIdentity sa = member_snapshot_of(table, a);
  EXPECT_EQ(sa.file_id, "7:11");
  EXPECT_EQ(sa.mtime_ns, 123);
  EXPECT_EQ(member_snapshot_of(table, b).file_id, std::nullopt);
  EXPECT_EQ(member_snapshot_of(table, b).mtime_ns, 456);
  EXPECT_EQ(member_snapshot_of(table, c).file_id, std::nullopt);
  EXPECT_EQ(member_snapshot_of(table, c).mtime_ns, kMax);
  // Demo snapshots give every member a file id unless has_file_id is cleared.
  EXPECT_EQ(demo_snapshot_of(a).file_id, "mock-fid-1");
  a.has_file_id = false;
  EXPECT_EQ(demo_snapshot_of(a).file_id, std::nullopt);
}

// The key as an independently written script computes it.
std::string scripted_key(const std::string& args) {
  // Runs series_key.py from the source tree through the shell and returns its trimmed standard
  // output as the expected key.
  return quendry::testing::trimmed(
      quendry::testing::run_shell(std::string("python3 ") + QUENDRY_SOURCE_DIR +
                                  "/app/review/tests/series_key.py " + args)
          .out);
}

TEST(SeriesKey, MatchesAnIndependentWriterForCompleteAndIncompleteSeries) {
  // Members 1..3 at 0, 1 and 2 s; member 2 has no stable id in the incomplete variant.
  MemberIdentityTable table;
  // Member 2's mtime is kMax, so the key must carry the full 64-bit value.
  table[1] = MemberIdentity{"/l/f1.jpg", std::string("66:5"), 1000, -7};
  table[2] = MemberIdentity{"/l/f2.jpg", std::string("66:40"), 1000, kMax};
  table[3] = MemberIdentity{"/l/f3.jpg", std::string("66:300"), 1000, 9};
  std::vector<GroupRow> groups{burst(0, 1, {0, 1, 2})};
  SnapshotSource source = [&](const ReviewMember& m) { return member_snapshot_of(table, m); };
  // A 4 s window and minimum size 3, written in the script's arguments as 4000000000 and 3.
  const SeriesParams params{4 * kSec, 3};

  // The pipeline name is non-ASCII and goes into the key as given.
  auto series = list_constituted_series(groups, params, "pipe-\xC3\xA9", source);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_TRUE(series[0].complete);
  // Snapshots sort by file id bytewise: "66:300" < "66:40" < "66:5".
  EXPECT_EQ(series[0].series_key,
            scripted_key("'pipe-\xC3\xA9' 4000000000 3 snap 66:300 1000 9 2000000000 "
                         "snap 66:40 1000 9223372036854775807 1000000000 snap 66:5 1000 -7 0"));

  // With member 2 lacking a file id, its snapshot drops out of the key and the item ids of all
  // three members are appended.
  table[2].file_id.reset();
  series = list_constituted_series(groups, params, "pipe-\xC3\xA9", source);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_FALSE(series[0].complete);
  EXPECT_EQ(series[0].series_key,
            scripted_key("'pipe-\xC3\xA9' 4000000000 3 snap 66:300 1000 9 2000000000 "
                         "snap 66:5 1000 -7 0 id 1 id 2 id 3"));
}

// burst(group, first item id, seconds): b gives the same three files item ids 11..13 instead of
// 1..3.
TEST(SeriesKey, CompleteKeySurvivesNewItemIdsAndIncompleteDoesNot) {
  std::vector<GroupRow> a{burst(0, 1, {0, 1, 2})};
  std::vector<GroupRow> b{burst(0, 11, {0, 1, 2})};
  // The same files under new item ids: same file ids in both reviews.
  SnapshotSource fixed = [](const ReviewMember& m) {
    // item_id % 10 maps ids 1..3 and 11..13 to the same file ids, so only item ids differ between
    // the reviews.
    return SnapshotIdentity{"fid-" + std::to_string(m.item_id % 10), 5};
  };
  EXPECT_EQ(list_constituted_series(a, {}, "p", fixed)[0].series_key,
            list_constituted_series(b, {}, "p", fixed)[0].series_key);
  SnapshotSource gap = [](const ReviewMember& m) {
    if (m.item_id % 10 == 2) return SnapshotIdentity{std::nullopt, 5};
    return SnapshotIdentity{"fid-" + std::to_string(m.item_id % 10), 5};
  };
  // An incomplete key includes item ids, so the two reviews' keys differ.
  EXPECT_NE(list_constituted_series(a, {}, "p", gap)[0].series_key,
            list_constituted_series(b, {}, "p", gap)[0].series_key);
  // Other parameters or pipeline: another key.
  EXPECT_NE(list_constituted_series(a, {}, "p", fixed)[0].series_key,
            list_constituted_series(a, {}, "q", fixed)[0].series_key);
  EXPECT_NE(list_constituted_series(a, {}, "p", fixed)[0].series_key,
            list_constituted_series(a, {11 * kSec, 3}, "p", fixed)[0].series_key);
}

// Group 0's RAW+JPEG pair at 0 s is excluded, leaving runs at 100..102 s and 200..202 s. Group 1's
// run at 50 s lists first because series sort by first capture.
TEST(SeriesList, ExclusionCountOnTheGroupsFirstSeriesAndOrderByFirstCapture) {
  // Group 0: a RAW+JPEG pair and two runs (100..102 s and 200..202 s). Group 1: one run at 50 s.
  GroupRow g0 = group(0, {member(1, "/l/p.cr2", 0), member(2, "/l/p.jpg", 0),
                          member(3, "/l/a.jpg", 200 * kSec), member(4, "/l/b.jpg", 201 * kSec),
                          member(5, "/l/c.jpg", 202 * kSec), member(6, "/l/d.jpg", 100 * kSec),
                          member(7, "/l/e.jpg", 101 * kSec), member(8, "/l/f.jpg", 102 * kSec)});
  GroupRow g1 = burst(1, 20, {50, 51, 52});
  auto series = list_constituted_series_demo({g0, g1}, {}, "p");
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].group_id, 1u);
  EXPECT_EQ(series[0].first_captured_ns, 50 * kSec);
  EXPECT_EQ(series[1].group_id, 0u);
  EXPECT_EQ(series[1].first_captured_ns, 100 * kSec);
  EXPECT_EQ(series[1].raw_jpeg_excluded, 2u);  // the group's first run formed
  EXPECT_EQ(series[2].raw_jpeg_excluded, 0u);
  // Members are indexes into g0.members: 5, 6 and 7 are items 6, 7 and 8.
  EXPECT_EQ(series[1].members, (std::vector<size_t>{5, 6, 7}));
  EXPECT_TRUE(series[1].complete);
}

}  // namespace
}  // namespace quendry::review
