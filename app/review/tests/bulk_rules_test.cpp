// Keep-preference rules: keepers, reasons, skips, burst spares, dry runs and clearing.
#include "app/review/bulk_rules.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/review/testing/fixtures.h"
#include "engine/platform/size_text.h"

namespace quendry {
// This is defined in the summary's namespace so googletest finds it by argument-dependent lookup.
// When an EXPECT_EQ on summaries fails, it prints each counter by name.
void PrintTo(const BulkRuleSummary& s, std::ostream* os) {
  *os << "{touched " << s.groups_touched << ", set " << s.marks_set << ", leave_one "
      << s.groups_skipped_leave_one << ", pinned_conflict " << s.groups_skipped_pinned_conflict
      << ", dismissed " << s.groups_skipped_dismissed << ", scope " << s.groups_skipped_scope
      << ", protected " << s.groups_skipped_protected << ", missing_dimensions "
      << s.groups_skipped_missing_dimensions << ", pinned_respected "
      << s.survivors_pinned_respected << ", spared " << s.members_spared_series_leave_one
      << ", dry_run " << s.dry_run << ", auto_premarks_taken " << s.auto_premarks_taken << "}";
}
}  // namespace quendry

namespace quendry::review {
namespace {

using testing::group;
using testing::kSec;
using testing::member;
using KP = KeepPreference;

// Holds the groups, roles and history that a rule run mutates. run applies a stack with default
// SeriesParams, scope All, and a real run unless asked for a dry one.
struct BulkReview {
  std::vector<GroupRow> groups;
  FolderRoleTable roles = demo_folder_role_table();
  MarkHistory history;

  BulkRuleSummary run(std::vector<KP> keep, bool dry_run = false,
                      RuleScope scope = RuleScope::All) {
    return apply_bulk_rule_impl(groups, roles, history,
                                BulkRuleDto{std::move(keep), scope, dry_run}, SeriesParams{});
  }
  const ReviewMember& m(size_t g, size_t i) const { return groups[g].members[i]; }
};

// Builds a member with no capture time, so it never joins a burst, and with an explicit size and
// mtime.
ReviewMember sized(uint64_t id, std::string path, uint64_t size, int64_t mtime = 1'700'000'000) {
  ReviewMember m = member(id, std::move(path), std::nullopt, size);
  m.mtime = mtime;
  return m;
}

// Each case has two members and checks both reason texts. The keeper's text names the deciding
// comparison, and the other names the keeper's id and preference. For example, 3'500'000 bytes /
// 1'048'576 ≈ 3.34 gives "3.3 MB", while 1000 stays in bytes. 6 << 50 shows as 6144.0 TB because
// TB is the top unit. The paths are 31 and 20 bytes long. An mtime of -86'401 prints as
// 1969-12-30.
TEST(BulkRules, KeeperReasonTexts) {
  struct Case {
    std::vector<KP> keep;
    ReviewMember a;
    ReviewMember b;
    const char* keeper_reason;
    const char* removal_reason;
  } cases[] = {
      {{KP::Largest},
       sized(1, "/mock-library/a.jpg", 3'500'000),
       sized(2, "/mock-library/b.jpg", 1000),
       "kept: largest (3.3 MB > 1000 B)",
       "rule: marked remove; kept item #1 (largest)"},
      {{KP::Smallest},
       sized(1, "/mock-library/a.jpg", 5ull << 40),
       sized(2, "/mock-library/b.jpg", 6ull << 50),
       "kept: smallest (5.0 TB < 6144.0 TB)",
       "rule: marked remove; kept item #1 (smallest)"},
      {{KP::ShortestPath},
       sized(1, "/mock-library/aaaaaaaaaaaaa.jpg", 1),  // 31 bytes
       sized(2, "/mock-library/ab.jpg", 1),
       "kept: shortest path (20 < 31 bytes)",
       "rule: marked remove; kept item #2 (shortest path)"},
      {{KP::Newest},
       sized(1, "/mock-library/a.jpg", 1, 1'700'000'000),
       sized(2, "/mock-library/b.jpg", 1, 1'700'000'100),
       "kept: newest (1700000100 > 1700000000)",
       "rule: marked remove; kept item #2 (newest)"},
      {{KP::Oldest},
       sized(1, "/mock-library/a.jpg", 1, 1'699'920'000),
       sized(2, "/mock-library/b.jpg", 1, -86'401),
       "kept: oldest (1969-12-30 < 2023-11-14)",
       "rule: marked remove; kept item #2 (oldest)"},
      {{KP::Largest, KP::Newest},
       sized(4, "/mock-library/a.jpg", 9),
       sized(3, "/mock-library/b.jpg", 9),
       "kept: tied on every preference — lowest item id (#3 < #4)",
       "rule: marked remove; kept item #3 (tie-broken)"},
      {{},
       sized(4, "/mock-library/a.jpg", 9),
       sized(3, "/mock-library/b.jpg", 1),
       "kept: empty preference stack — lowest item id (#3 < #4)",
       "rule: marked remove; kept item #3 (tie-broken)"},
  };
  for (Case& c : cases) {
    BulkReview r;
    r.groups = {group(0, {c.a, c.b})};
    BulkRuleSummary s = r.run(c.keep);
    EXPECT_EQ(s.groups_touched, 1u);
    EXPECT_EQ(s.marks_set, 2u);
    // The keeper can be either member, so it is found by its Keep mark rather than by position.
    const ReviewMember& kept = r.m(0, 0).mark == Mark::Keep ? r.m(0, 0) : r.m(0, 1);
    const ReviewMember& removed = r.m(0, 0).mark == Mark::Keep ? r.m(0, 1) : r.m(0, 0);
    EXPECT_EQ(kept.keep_reason, c.keeper_reason);
    EXPECT_EQ(kept.mark_origin, MarkOrigin::Rule);
    EXPECT_EQ(removed.mark, Mark::Remove);
    EXPECT_EQ(removed.keep_reason, c.removal_reason);
  }
}

TEST(BulkRules, PreferredFolderAndResolutionReasons) {
  BulkReview r;
  ReviewMember wide = sized(1, "/mock-library/b/1.jpg", 5);
  wide.width = 4000;
  wide.height = 3000;
  ReviewMember tall = sized(2, "/mock-library/a/2.jpg", 5);
  tall.width = 100;
  tall.height = 120;
  r.groups = {group(0, {wide, tall})};
  ASSERT_TRUE(
      add_folder_role_impl(r.roles, r.groups, "", "/mock-library/b", FolderRole::Preferred));
  ASSERT_TRUE(
      add_folder_role_impl(r.roles, r.groups, "", "/mock-library/a", FolderRole::Preferred));
  // By resolution alone, the 4000 × 3000 member wins.
  r.run({KP::HighestResolution});
  EXPECT_EQ(r.m(0, 0).keep_reason, "kept: highest resolution (4000 × 3000 > 100 × 120)");
  EXPECT_EQ(r.m(0, 1).keep_reason, "rule: marked remove; kept item #1 (highest resolution)");
  // After the two rank changes, the preferred folder decides before resolution. The test expects
  // /mock-library/a, at rank 0, to keep member 2 even though it is the smaller image.
  ASSERT_TRUE(set_preferred_rank_impl(r.roles, 2, 0));
  ASSERT_TRUE(set_preferred_rank_impl(r.roles, 1, 4));
  r.run({KP::PreferredFolder, KP::HighestResolution});
  EXPECT_EQ(r.m(0, 1).keep_reason, "kept: preferred folder /mock-library/a (rank 0)");
  EXPECT_EQ(r.m(0, 0).keep_reason, "rule: marked remove; kept item #2 (preferred folder)");
  // The two paths have the same length, so LongestPath ties and the lower id wins. This run
  // replaces the reasons that the earlier runs wrote.
  r.run({KP::LongestPath});
  EXPECT_EQ(r.m(0, 0).keep_reason, "kept: tied on every preference — lowest item id (#1 < #2)");
}

TEST(BulkRules, PinnedAndProtectedKeepersAndWhatTheRuleNeverTouches) {
  BulkReview r;
  r.groups = {
      group(0, {sized(1, "/mock-library/a/1.jpg", 10), sized(2, "/mock-library/a/2.jpg", 50),
                sized(3, "/mock-library/n/3.jpg", 5), sized(4, "/mock-library/a/4.jpg", 7)}),
      group(1, {sized(5, "/mock-library/p/5.jpg", 1), sized(6, "/mock-library/a/6.jpg", 90)}),
      group(2, {sized(7, "/mock-library/p/7.jpg", 1), sized(8, "/mock-library/p/8.jpg", 2)})};
  ASSERT_TRUE(
      add_folder_role_impl(r.roles, r.groups, "", "/mock-library/n", FolderRole::NeverAutoMark));
  ASSERT_TRUE(
      add_folder_role_impl(r.roles, r.groups, "", "/mock-library/p", FolderRole::Protected));
  // Member 1 is pinned although member 2 is larger, so the pin must override Largest.
  r.groups[0].members[0].pinned = true;
  // This hand Remove must survive the run untouched.
  r.groups[0].members[3].mark = Mark::Remove;
  r.groups[0].members[3].mark_origin = MarkOrigin::Hand;
  BulkRuleSummary s = r.run({KP::Largest});
  EXPECT_EQ(r.m(0, 0).keep_reason, "kept: pinned; kept: sole eligible survivor");
  EXPECT_EQ(r.m(0, 1).keep_reason, "rule: marked remove; kept item #1 (tie-broken)");
  EXPECT_EQ(r.m(0, 2).mark, std::nullopt);  // NeverAutoMark
  EXPECT_EQ(r.m(0, 3).mark_origin, MarkOrigin::Hand);
  EXPECT_EQ(r.m(1, 0).keep_reason, "kept: protected folder; kept: sole eligible survivor");
  EXPECT_EQ(r.m(1, 1).mark, Mark::Remove);
  // The four marks set are the keeper and one Remove in group 0, plus the keeper and one Remove in
  // group 1.
  EXPECT_EQ(s.groups_skipped_protected, 1u);  // group 2: every member protected
  EXPECT_EQ(s.survivors_pinned_respected, 1u);
  EXPECT_EQ(s.groups_touched, 2u);
  EXPECT_EQ(s.marks_set, 4u);
}

// Each of the five groups is built to fail one check: dismissed, outside the Verified scope, both
// members pinned, both members hand-marked Remove, and a member without dimensions. The run must
// count each skip once and touch nothing.
TEST(BulkRules, SkipsAreCountedOnceInStepOrder) {
  BulkReview r;
  ReviewMember no_dims = sized(9, "/mock-library/x.jpg", 1);
  ReviewMember dims = sized(10, "/mock-library/y.jpg", 1);
  dims.width = 10;
  dims.height = 10;
  r.groups = {group(0, {sized(1, "/mock-library/a.jpg", 1), sized(2, "/mock-library/b.jpg", 2)}),
              group(1, {sized(3, "/mock-library/c.jpg", 1), sized(4, "/mock-library/d.jpg", 2)}),
              group(2, {sized(5, "/mock-library/e.jpg", 1), sized(6, "/mock-library/f.jpg", 2)}),
              group(3, {sized(7, "/mock-library/g.jpg", 1), sized(8, "/mock-library/h.jpg", 2)}),
              group(4, {no_dims, dims})};
  // Every group is made Verified first, so only group 1's Similar tier falls outside VerifiedOnly.
  for (GroupRow& g : r.groups) g.contract_tier = ContractTier::Verified;
  r.groups[0].dismissed = true;
  r.groups[1].contract_tier = ContractTier::Similar;
  r.groups[2].members[0].pinned = r.groups[2].members[1].pinned = true;
  for (auto& mm : r.groups[3].members) {
    mm.mark = Mark::Remove;
    mm.mark_origin = MarkOrigin::Hand;
  }
  r.groups[4].members[0].mark = Mark::Remove;
  r.groups[4].members[0].mark_origin = MarkOrigin::Rule;
  const auto before = r.groups;
  // In group 4, Largest ties at 1 byte and Newest ties on the shared mtime. That leaves
  // HighestResolution to decide, and it meets the member that has no dimensions.
  BulkRuleSummary s =
      r.run({KP::Largest, KP::Newest, KP::HighestResolution}, false, RuleScope::VerifiedOnly);
  EXPECT_EQ(s, (BulkRuleSummary{0, 0, 1, 1, 1, 1, 0, 1, 2, 0, false}));
  EXPECT_EQ(r.groups, before);  // the skipped group's earlier rule mark stays

  // A fourth preference changes nothing, not even the missing-dimensions skip.
  BulkReview r2;
  // Group 4 is rerun alone, with Oldest inserted before HighestResolution. The test expects no
  // missing-dimensions skip and a full tie settled by the lower id, 9.
  r2.groups = {before[4]};
  r2.groups[0].group_id = 0;
  BulkRuleSummary s2 = r2.run({KP::Largest, KP::Newest, KP::Oldest, KP::HighestResolution});
  EXPECT_EQ(s2.groups_skipped_missing_dimensions, 0u);
  EXPECT_EQ(r2.m(0, 0).keep_reason, "kept: tied on every preference — lowest item id (#9 < #10)");
}

TEST(BulkRules, BurstSpareCountedOnceAndDryRunMatchesTheRealRun) {
  // Three frames of a burst and a larger keeper outside it.
  BulkReview r;
  // Members 1–3 are captured 0, 1 and 2 seconds apart, making a burst under the default params.
  // Member 4 has no capture time and is the largest at 900 bytes, so Largest keeps it.
  r.groups = {group(
      0, {member(1, "/mock-library/f1.jpg", 0, 100), member(2, "/mock-library/f2.jpg", kSec, 300),
          member(3, "/mock-library/f3.jpg", 2 * kSec, 200),
          member(4, "/mock-library/big.jpg", std::nullopt, 900)})};
  // An earlier rule Remove on frame 1 lets the test check how the rule treats its own older marks.
  r.groups[0].members[0].mark = Mark::Remove;
  r.groups[0].members[0].mark_origin = MarkOrigin::Rule;
  // The history entry must survive the dry run and be emptied by the real run.
  r.history.undo.push_back(MarkTxn{0, 4, std::nullopt, Mark::Keep});
  const BulkReview before = r;

  BulkRuleSummary dry = r.run({KP::Largest}, true);
  EXPECT_EQ(r.groups, before.groups);
  EXPECT_EQ(r.history, before.history);
  BulkRuleSummary real = r.run({KP::Largest});
  EXPECT_TRUE(dry.dry_run);
  EXPECT_FALSE(real.dry_run);
  dry.dry_run = false;
  EXPECT_EQ(dry, real);
  // Removing frames 1–3 would empty the burst. Frame 2, the largest at 300 bytes, is spared and
  // left as it was.
  EXPECT_EQ(real.members_spared_series_leave_one, 1u);
  EXPECT_EQ(real.marks_set, 3u);  // keeper + two frames; the withdrawal does not count
  // The frame first in keeper order (largest: member 2) keeps its previous state.
  EXPECT_EQ(r.m(0, 1).mark, std::nullopt);
  EXPECT_EQ(r.m(0, 0).mark, Mark::Remove);
  EXPECT_EQ(r.m(0, 2).mark, Mark::Remove);
  EXPECT_EQ(r.m(0, 3).keep_reason, "kept: largest (900 B > 300 B)");
  EXPECT_TRUE(r.history.undo.empty());

  // The same rule again: the same marks and counts, its groups counted as touched again.
  const auto after = r.groups;
  // The rerun returns an identical summary. Its counts are not reduced just because the marks
  // already stand.
  EXPECT_EQ(r.run({KP::Largest}), real);
  EXPECT_EQ(r.groups, after);
}

TEST(BulkRules, TheSparedFrameSurvivesEvenWhenItCarriedAnAutomaticRemove) {
  // Promotion pre-marked the burst frame that comes first in keeper order; the rule removes the
  // other two. Going back to the pre-mark would leave the whole burst marked Remove.
  BulkReview r;
  r.groups = {group(
      0, {member(1, "/mock-library/f1.jpg", 0, 100), member(2, "/mock-library/f2.jpg", kSec, 300),
          member(3, "/mock-library/f3.jpg", 2 * kSec, 200),
          member(4, "/mock-library/big.jpg", std::nullopt, 900)})};
  // The pre-mark sits on frame 2, the one the rule will spare. The test expects that frame cleared
  // of its mark, origin and automatic flag.
  r.groups[0].members[1].mark = Mark::Remove;
  r.groups[0].members[1].auto_marked = true;
  const BulkReview before = r;

  BulkRuleSummary dry = r.run({KP::Largest}, true);
  EXPECT_EQ(r.groups, before.groups);
  BulkRuleSummary s = r.run({KP::Largest});
  EXPECT_EQ(s.members_spared_series_leave_one, 1u);
  EXPECT_EQ(s.marks_set, 3u);  // the keeper and two frames; clearing the spared frame is no mark
  dry.dry_run = false;
  EXPECT_EQ(dry, s);
  EXPECT_EQ(r.m(0, 1).mark, std::nullopt);
  EXPECT_EQ(r.m(0, 1).mark_origin, std::nullopt);
  EXPECT_FALSE(r.m(0, 1).auto_marked);
  EXPECT_EQ(r.m(0, 0).mark, Mark::Remove);
  EXPECT_EQ(r.m(0, 2).mark, Mark::Remove);
  EXPECT_EQ(r.m(0, 3).mark, Mark::Keep);
}

TEST(BulkRules, ClearingRuleMarksTouchesOnlyRuleMarksAndEmptiesTheHistory) {
  BulkReview r;
  r.groups = {group(0, {sized(1, "/mock-library/a.jpg", 1), sized(2, "/mock-library/b.jpg", 2)}),
              group(1, {sized(3, "/mock-library/c.jpg", 1), sized(4, "/mock-library/d.jpg", 2)})};
  // Largest keeps members 2 and 4 and removes members 1 and 3 with rule marks. The edits that
  // follow leave rule marks only in group 0.
  r.run({KP::Largest});
  r.groups[1].members[0].mark_origin = MarkOrigin::Hand;
  r.groups[1].members[1].mark.reset();
  r.groups[1].members[1].mark_origin.reset();
  r.groups[1].dismissed = true;
  // Clearing must also drop this placeholder undo entry.
  r.history.undo.push_back(MarkTxn{});
  BulkRuleSummary s = clear_rule_marks_impl(r.groups, r.history);
  EXPECT_EQ(s, (BulkRuleSummary{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, false}));
  EXPECT_EQ(r.m(0, 0).mark, std::nullopt);
  EXPECT_EQ(r.m(0, 0).keep_reason, std::nullopt);
  EXPECT_EQ(r.m(1, 0).mark_origin, MarkOrigin::Hand);
  EXPECT_TRUE(r.history.undo.empty());
  // A second clear finds no rule marks and returns an all-zero summary.
  EXPECT_EQ(clear_rule_marks_impl(r.groups, r.history), BulkRuleSummary{});
}

// Promotion's pre-marks: the oldest copy kept, the others marked Remove, neither with an origin.
void pre_mark(GroupRow& g) {
  for (size_t i = 0; i < g.members.size(); ++i) {
    g.members[i].mark = i == 0 ? Mark::Keep : Mark::Remove;
    g.members[i].auto_marked = true;
  }
}

TEST(BulkRules, TheAutomaticPreMarksARuleTakesAreCountedByTheRunAndByTheClearing) {
  BulkReview r;
  // Group 0 gets three flagged pre-marks and group 1 two unflagged ones, so five pre-marks stand
  // for the rule to take.
  r.groups = {group(0, {sized(1, "/mock-library/a.jpg", 1), sized(2, "/mock-library/b.jpg", 3),
                        sized(3, "/mock-library/c.jpg", 2)}),
              group(1, {sized(4, "/mock-library/d.jpg", 1), sized(5, "/mock-library/e.jpg", 2)})};
  pre_mark(r.groups[0]);
  // The demo library's decided groups carry no automatic flag; theirs are pre-marks as well.
  r.groups[1].members[0].mark = Mark::Keep;
  r.groups[1].members[1].mark = Mark::Remove;

  // The dry run counts all five but leaves the automatic flags in place.
  EXPECT_EQ(r.run({KP::Largest}, true).auto_premarks_taken, 5u);
  EXPECT_TRUE(r.m(0, 1).auto_marked);
  EXPECT_EQ(r.run({KP::Largest}).auto_premarks_taken, 5u);
  // Member 2, the largest at 3 bytes, becomes the rule's keeper. It takes the Rule origin and
  // loses the automatic flag.
  EXPECT_EQ(r.m(0, 1).mark, Mark::Keep);
  EXPECT_EQ(r.m(0, 1).mark_origin, MarkOrigin::Rule);
  EXPECT_FALSE(r.m(0, 1).auto_marked);
  // Run again, the rule re-decides its own marks, which still stand where the pre-marks were.
  EXPECT_EQ(r.run({KP::Largest}).auto_premarks_taken, 5u);

  // A hand mark replaces one of them: it is the person's now, and clearing leaves it.
  ASSERT_TRUE(apply_hand_mark(r.groups, r.roles, 0, 1, Mark::Remove, SeriesParams{}).ok());
  BulkRuleSummary cleared = clear_rule_marks_impl(r.groups, r.history);
  EXPECT_EQ(cleared.marks_set, 4u);
  EXPECT_EQ(cleared.auto_premarks_taken, 4u);
  EXPECT_EQ(r.m(0, 0).mark, Mark::Remove);
  for (size_t g = 0; g < 2; ++g)
    for (size_t i = g == 0 ? 1 : 0; i < r.groups[g].members.size(); ++i)
      EXPECT_EQ(r.m(g, i).mark, std::nullopt) << g << "/" << i;

  // Nothing is left that stood for a pre-mark: a rule on unmarked members takes none.
  EXPECT_EQ(r.run({KP::Largest}).auto_premarks_taken, 0u);
  EXPECT_EQ(clear_rule_marks_impl(r.groups, r.history).auto_premarks_taken, 0u);
}

// Below 1024 the size stays in bytes. UINT64_MAX / 2^40 = 16777216 TB, because TB is the top unit.
// 951'782'400 falls on a leap day.
TEST(BulkRules, SizesAndDates) {
  EXPECT_EQ(format_size(1023), "1023 B");
  EXPECT_EQ(format_size(1024), "1.0 KB");
  EXPECT_EQ(format_size(1536), "1.5 KB");
  EXPECT_EQ(format_size(UINT64_MAX), "16777216.0 TB");
  EXPECT_EQ(format_utc_date(0), "1970-01-01");
  EXPECT_EQ(format_utc_date(-1), "1969-12-31");
  EXPECT_EQ(format_utc_date(1'699'920'000), "2023-11-14");
  EXPECT_EQ(format_utc_date(951'782'400), "2000-02-29");
}

// These cases cover five-digit years past 9999, year 0, and years before 0, which print as "-001".
// They also cover the last second of the epoch day and the two seconds around the start of the day
// before.
TEST(BulkRules, DatesOnEitherSideOfTheFourDigitYears) {
  const struct {
    int64_t seconds;
    const char* date;
  } cases[] = {
      {253'402'300'799, "9999-12-31"}, {253'402'300'800, "10000-01-01"},
      {-62'135'596'800, "0001-01-01"}, {-62'167'219'200, "0000-01-01"},
      {-62'167'219'201, "-001-12-31"}, {86'399, "1970-01-01"},
      {-86'400, "1969-12-31"},         {-86'401, "1969-12-30"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_date(c.seconds), c.date) << c.seconds;
}

TEST(BulkRules, SizesRoundAsPrintfDoes) {
  // One decimal of the size over a power of 1024, rounded as "%.1f" rounds: exact halves to
  // even, values that round up to the next thousand staying in their unit, sizes past 2^53.
  const uint64_t sizes[] = {1024,
                            1126,  // 1.0996 KB
                            1127,
                            1280,  // 1.25 KB, a tie: down to even
                            1331,
                            1434,  // 1.4004 KB
                            1408,  // 1.375 KB
                            1048575,
                            1048576,
                            3'500'000,
                            1073741823,
                            (uint64_t{1} << 40) + (uint64_t{1} << 36),
                            (uint64_t{1} << 50) - 1,
                            (uint64_t{1} << 53) + 1,
                            (uint64_t{1} << 60) + 12345,
                            UINT64_MAX - 1};
  for (uint64_t bytes : sizes) {
    double value = static_cast<double>(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    int divisions = 0;
    // The check divisions == 0 forces one division, so sizes of 1024 and up are never left in
    // bytes. Dividing stops below 1024 or at TB.
    while (divisions < 4 && (divisions == 0 || value >= 1024.0)) {
      value /= 1024.0;
      ++divisions;
    }
    char want[64];
    std::snprintf(want, sizeof want, "%.1f %s", value, units[divisions - 1]);
    EXPECT_EQ(format_size(bytes), want) << bytes;
  }
  // Every seventh byte count from 1 KB up to 64 KB must match printf's one-decimal rounding
  // exactly.
  for (uint64_t bytes = 1024; bytes < 1024 * 64; bytes += 7) {
    const double kb = static_cast<double>(bytes) / 1024.0;
    char want[64];
    std::snprintf(want, sizeof want, "%.1f KB", kb);
    ASSERT_EQ(format_size(bytes), want) << bytes;
  }
}

}  // namespace
}  // namespace quendry::review
