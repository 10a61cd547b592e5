// Promotion and plan building over real files: which groups are verified and pre-marked, which
// marked groups enter a plan, and every refusal in the order the checks run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "app/backends/engine_build.h"
#include "app/backends/engine_promotion.h"
#include "app/backends/internal/engine_plan.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::backends {
namespace {

using quendry::testing::Scratch;
using quendry::testing::write_file;
using testing::chain_edges;

// A library of real files; each group lists its members' file names and contents.
class EnginePlanTest : public ::testing::Test {
 protected:
  // Each test gets its own scratch folder; lib can be pointed at another one, as
  // PromotionWithoutAutoMarks does for each case.
  Scratch dir;
  std::string lib = dir / "lib";

  // Writes the file, sets its access and modification times to whole second mtime_s, and records
  // the stat identity and size together with mtime_s in nanoseconds, so the record matches the
  // file on disk exactly.
  pipeline::MemberRecord member(const std::string& name, const std::string& bytes,
                                int64_t mtime_s) {
    const std::string path = lib + "/" + name;
    write_file(path, bytes);
    // Both times are set because utimensat takes an access and a modification time; a zero
    // nanosecond part keeps the recorded mtime_ns equal to the file's.
    const timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    pipeline::MemberRecord m;
    m.path = path;
    m.file_id = file_id_text(st, path);
    m.size_bytes = static_cast<uint64_t>(st.st_size);
    m.mtime_ns = mtime_s * 1'000'000'000;
    return m;
  }

  // Each inner list becomes one group with its members chained by edges of class cls; the
  // incarnation and epoch given here are the "inc:2" that plan group ids start with.
  std::shared_ptr<EngineBackend> engine_of(
      std::vector<std::vector<pipeline::MemberRecord>> groups,
      pipeline::MatchClass cls = pipeline::MatchClass::Identical) {
    pipeline::MatchOutcome outcome;
    outcome.scan_id = "scan";
    outcome.incarnation = "inc";
    outcome.pipeline_id = testing::kTestPipeline;
    outcome.epoch = 2;
    for (auto& members : groups) {
      pipeline::GroupRecord g;
      g.edges = chain_edges(members.size());
      for (auto& e : g.edges) e.match_class = cls;
      g.members = std::move(members);
      outcome.groups.push_back(std::move(g));
    }
    auto engine = build_engine_backend(outcome, {});
    // Binds lib as the library root, since every member path lies under it.
    EXPECT_TRUE(bind_library_root(*engine, lib).ok());
    return engine;
  }

  // Addresses a member by its position in the group, not by item id.
  static const review::ReviewMember& at(const EngineBackend& e, uint64_t g, size_t i) {
    return e.lock_state()->groups[g].members[i];
  }
};

// Gives the error's message when it has one and its kind name otherwise, so every refusal can be
// compared as one string.
std::string refusal(const CommandError& e) {
  const std::string* m = e.message();
  return m != nullptr ? *m : std::string(e.kind_name());
}

TEST_F(EnginePlanTest, PromotionVerifiesKeepsTheOldestAndRecordsEvidence) {
  // a is the newest at 200 s; b and c share the oldest second, 100 s.
  auto engine = engine_of(
      {{member("a.jpg", "same", 200), member("b.jpg", "same", 100), member("c.jpg", "same", 100)}});
  const uint64_t before = engine->review_revision();
  auto summary = engine->promote_all();
  ASSERT_TRUE(summary.ok()) << refusal(summary.error());
  EXPECT_EQ(*summary, (PromoteAllSummary{1, 1, 3, 0}));
  EXPECT_EQ(engine->review_revision(), before + 1);
  // b and c share the oldest second; the lower item id (b, item 2) wins.
  EXPECT_EQ(at(*engine, 0, 1).mark, Mark::Keep);
  EXPECT_EQ(at(*engine, 0, 1).keep_reason,
            "auto: byte-verified duplicate class; kept the oldest copy");
  EXPECT_EQ(at(*engine, 0, 0).mark, Mark::Remove);
  EXPECT_EQ(at(*engine, 0, 0).keep_reason, "auto: byte-equal to kept member (item_id 2)");
  EXPECT_TRUE(at(*engine, 0, 2).auto_marked);
  // One promotion record per member read, three here.
  EXPECT_EQ(engine->lock_state()->promotion_records.size(), 3u);
  // Promoting again changes nothing, not even the revision.
  EXPECT_TRUE(engine->promote_group(0).ok());
  EXPECT_EQ(engine->review_revision(), before + 1);
  // A second press promotes nothing and only counts the group it finds already promoted.
  EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{.groups_promoted_before = 1}));
}

// A press with nothing to check tells the groups checked by an earlier one from groups that only
// look similar, which none can check; a dismissed group is counted as neither.
TEST_F(EnginePlanTest, PromoteAllCountsTheGroupsCheckedBefore) {
  auto engine = engine_of({{member("a.jpg", "same", 1), member("b.jpg", "same", 2)},
                           {member("c.jpg", "other", 1), member("d.jpg", "other", 2)},
                           {member("e.jpg", "third", 1), member("f.jpg", "third", 2)},
                           {member("g.jpg", "last", 1), member("h.jpg", "last", 2)}});
  // Groups 0 and 1 get promoted, then 1 and 3 are dismissed, so the press sees one group it can
  // promote (2), one already promoted and active (0), and two dismissed (1, 3).
  ASSERT_TRUE(engine->promote_group(0).ok());
  ASSERT_TRUE(engine->promote_group(1).ok());
  ASSERT_TRUE(engine->dismiss_group(1).ok());
  ASSERT_TRUE(engine->dismiss_group(3).ok());
  EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{1, 1, 2, 0, 1, 0, 0, 2}));
  EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{0, 0, 0, 0, 2, 0, 0, 2}));

  auto similar = engine_of({{member("s.jpg", "x", 1), member("t.jpg", "y", 2)}},
                           pipeline::MatchClass::Similar);
  // Similar edges leave the group unpromotable, so the press counts nothing at all.
  EXPECT_EQ(*similar->promote_all(), PromoteAllSummary{});
}

// Paths whose open must fail; kept in a global because the replacement is a plain function that
// can capture nothing.
std::set<std::string> g_denied_paths;
// Fails with EACCES for a listed path and hands every other open to the real system table.
int openat_denying(int dirfd, const char* path, int flags, mode_t mode) {
  if (g_denied_paths.count(path) != 0) {
    errno = EACCES;
    return -1;
  }
  return sys::real_table().openat(dirfd, path, flags, mode);
}

// Files a press could not read are counted by every later press, as long as the review lives (a
// group is promoted once): they are what is left to check. Groups that look identical and are
// dismissed are counted apart, promoted or not, and their unread files with them.
TEST_F(EnginePlanTest, PromoteAllCountsTheFilesItCouldNotRead) {
  auto engine = engine_of(
      {{member("a.jpg", "same", 1), member("b.jpg", "same", 2)},
       {member("c.jpg", "other", 1), member("d.jpg", "other", 2), member("e.jpg", "other", 3)}});
  {
    // One file in each group is denied, so neither group can be verified on this press.
    g_denied_paths = {lib + "/a.jpg", lib + "/d.jpg"};
    sys::Table t = sys::real_table();
    t.openat = openat_denying;
    // The denying table is in force only until the end of this block.
    sys::ScopedTable scoped(t);
    EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{2, 0, 2, 3, 0, 2, 0, 0}));
    // Cleared inside the block, so no later open is denied.
    g_denied_paths.clear();
  }
  // The reason keeps the system's error text, here for EACCES.
  EXPECT_EQ(at(*engine, 0, 0).unverified_reason,
            "cannot open without following links: Permission denied (os error 13)");
  EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{0, 0, 0, 0, 2, 0, 2, 0}));
  ASSERT_TRUE(engine->dismiss_group(0).ok());
  EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{0, 0, 0, 0, 1, 0, 1, 1}));
  ASSERT_TRUE(engine->dismiss_group(1).ok());
  EXPECT_EQ(*engine->promote_all(), (PromoteAllSummary{.groups_dismissed = 2}));
}

TEST_F(EnginePlanTest, PromotionWithoutAutoMarks) {
  // Each case leaves the group verified without automatic marks, except the last, where one
  // member's content differs and the tier stays Similar.
  struct Case {
    const char* name;
    std::function<void(EngineBackend&)> before;
    std::vector<std::string> contents;
    ContractTier tier;
  };
  const Case cases[] = {
      {"hand mark",
       [](EngineBackend& e) { ASSERT_TRUE(e.set_member_mark(0, 1, Mark::Remove)); },
       {"x", "x"},
       ContractTier::Verified},
      {"pinned",
       [](EngineBackend& e) { ASSERT_TRUE(e.pin_member(0, 2, true)); },
       {"x", "x"},
       ContractTier::Verified},
      {"preferred role",
       [this](EngineBackend& e) {
         ASSERT_TRUE(e.add_folder_role(lib, lib, FolderRole::Preferred));
       },
       {"x", "x"},
       ContractTier::Verified},
      {"one differs", [](EngineBackend&) {}, {"x", "x", "y"}, ContractTier::Similar},
  };
  for (const Case& c : cases) {
    Scratch fresh;
    // Each case writes its files into a new scratch folder, so the files of earlier cases cannot
    // meet this one's names.
    lib = fresh / "lib";
    std::vector<pipeline::MemberRecord> members;
    for (size_t i = 0; i < c.contents.size(); ++i)
      members.push_back(member("m" + std::to_string(i) + ".jpg", c.contents[i], 100 + int64_t(i)));
    auto engine = engine_of({members});
    c.before(*engine);
    // Member 0's mark is taken before promotion, so the check at 665 shows promotion left it as it
    // was.
    const std::optional<Mark> marked = at(*engine, 0, 0).mark;
    ASSERT_TRUE(engine->promote_group(0).ok()) << c.name;
    // The row is copied while the state is locked and read after the lock is released.
    const review::GroupRow g = engine->lock_state()->groups[0];
    EXPECT_TRUE(g.promoted) << c.name;
    EXPECT_EQ(g.contract_tier, c.tier) << c.name;
    EXPECT_EQ(g.members[0].mark, marked) << c.name;
    for (const auto& m : g.members) EXPECT_FALSE(m.auto_marked) << c.name;
  }
}

TEST_F(EnginePlanTest, PromotionRefusalsAndAMemberWithoutId) {
  auto similar = engine_of({{member("a.jpg", "x", 1), member("b.jpg", "x", 2)}},
                           pipeline::MatchClass::Similar);
  ASSERT_TRUE(similar->dismiss_group(0));
  auto refused = similar->promote_group(0);  // the tier is judged before the dismissal
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), CommandErrorKind::NotPromotable);
  EXPECT_EQ(similar->promote_group(5).error(), CommandError(command_error::GroupNotFound{5}));

  // Both files hold "x", so only the missing file id keeps c.jpg from being verified.
  auto m = member("c.jpg", "x", 1);
  m.file_id.reset();
  auto engine = engine_of({{member("d.jpg", "x", 1), m}});
  ASSERT_TRUE(engine->promote_group(0).ok());
  EXPECT_EQ(at(*engine, 0, 1).verified, false);
  EXPECT_EQ(at(*engine, 0, 1).unverified_reason,
            "no stable file id recorded at scan; can be reviewed but never promoted or executed");
  EXPECT_EQ(engine->lock_state()->groups[0].contract_tier, ContractTier::Similar);
  // Only d.jpg, the member with a file id, leaves a promotion record.
  EXPECT_EQ(engine->lock_state()->promotion_records.size(), 1u);
}

TEST_F(EnginePlanTest, AGroupDismissedWhileItsFilesAreReadStaysUnpromoted) {
  auto engine = engine_of({{member("a.jpg", "x", 1), member("b.jpg", "x", 2)}});
  // The hook runs inside promote_group with the group id, at a point where calling back into the
  // engine does not block; dismissing the group there must make the promotion refuse.
  set_promotion_unlocked_hook([&](uint64_t g) { ASSERT_TRUE(engine->dismiss_group(g)); });
  auto answer = engine->promote_group(0);
  // The hook is shared by all tests, so it is cleared before any assertion can stop this one.
  set_promotion_unlocked_hook({});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(refusal(answer.error()),
            "group is dismissed: promotion refuses it until it is undismissed");
  const review::GroupRow g = engine->lock_state()->groups[0];
  EXPECT_FALSE(g.promoted);
  // A refused promotion leaves no marks and no promotion records.
  for (const auto& m : g.members) EXPECT_FALSE(m.mark.has_value());
  EXPECT_TRUE(engine->lock_state()->promotion_records.empty());
}

TEST_F(EnginePlanTest, AKeepMarkMadeWhileFilesAreReadStopsTheAutoMarks) {
  auto engine = engine_of({{member("a.jpg", "x", 1), member("b.jpg", "x", 2)}});
  // Item 2 is b.jpg, the member that is not the oldest; a Keep set by hand while the files are
  // read stops promotion from adding any automatic marks.
  set_promotion_unlocked_hook(
      [&](uint64_t) { ASSERT_TRUE(engine->set_member_mark(0, 2, Mark::Keep)); });
  ASSERT_TRUE(engine->promote_group(0).ok());
  set_promotion_unlocked_hook({});
  // a.jpg, the older copy, is not given the Remove it would otherwise get.
  EXPECT_EQ(at(*engine, 0, 0).mark, std::nullopt);
  EXPECT_EQ(at(*engine, 0, 1).mark, Mark::Keep);
  EXPECT_FALSE(at(*engine, 0, 1).auto_marked);
}

TEST_F(EnginePlanTest, PromotedAutoMarksPlanWithTheirReasonsAndFreshSizes) {
  auto engine = engine_of({{member("a.jpg", "same", 1), member("b.jpg", "same", 2)}});
  ASSERT_TRUE(engine->promote_all().ok());
  auto plan = engine->build_full_plan();
  ASSERT_TRUE(plan.ok()) << refusal(plan.error());
  ASSERT_EQ(plan->size(), 1u);
  const mutate::PlanGroup& g = (*plan)[0];
  EXPECT_EQ(g.group_id, "inc:2:g0");
  EXPECT_EQ(g.tier, mutate::PlanTier::verified);
  // a.jpg has the older mtime (1 s against 2 s), so it survives.
  EXPECT_EQ(g.survivor.path, lib + "/a.jpg");
  EXPECT_EQ(g.survivor_reason, "auto: byte-verified duplicate class; kept the oldest copy");
  ASSERT_EQ(g.removals.size(), 1u);
  EXPECT_FALSE(g.removals[0].decided_by_human);
  // 4 is the length of "same", the bytes just written, which the plan reads from the file.
  EXPECT_EQ(g.removals[0].size_bytes, 4u);
  // The content hash is 64 characters long.
  EXPECT_EQ(g.removals[0].content_hash.size(), 64u);

  auto subset = engine->build_executable_subset();
  ASSERT_TRUE(subset.ok());
  EXPECT_EQ(subset->groups.size(), 1u);
  EXPECT_EQ(subset->ledger.included_groups, 1u);
  EXPECT_EQ(subset->ledger.marked_groups_total, 1u);
}

TEST_F(EnginePlanTest, OnlyAnAutomaticPreMarkIsWrittenAutoInThePlan) {
  const struct {
    const char* origin;
    std::function<void(EngineBackend&)> mark;  // after promotion has pre-marked the group
    const char* word;
  } cases[] = {
      {"hand",
       [](EngineBackend& e) {
         // The same marks promotion already set, now made by hand: the plan writes them as human
         // even though nothing changed.
         ASSERT_TRUE(e.set_member_mark(0, 1, Mark::Keep));
         ASSERT_TRUE(e.set_member_mark(0, 2, Mark::Remove));
       },
       "human"},
      {"keep-preference rule",
       [](EngineBackend& e) {
         // The rule marks both members (one Keep, one Remove) and counts as a human decision.
         const BulkRuleDto rule{{KeepPreference::Oldest}, RuleScope::All, false};
         EXPECT_EQ(e.apply_bulk_rule(rule).marks_set, 2u);
       },
       "human"},
      {"automatic pre-mark", [](EngineBackend&) {}, "auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto engine = engine_of({{member("a.jpg", "same", 1), member("b.jpg", "same", 2)}});
    ASSERT_TRUE(engine->promote_all().ok());
    c.mark(*engine);
    // Item 2 (b.jpg, the newer copy) ends up marked Remove in every case, so only the origin of
    // the mark differs.
    ASSERT_EQ(at(*engine, 0, 1).mark, Mark::Remove);
    auto plan = engine->build_full_plan();
    ASSERT_TRUE(plan.ok()) << refusal(plan.error());
    ASSERT_EQ((*plan)[0].removals.size(), 1u);
    EXPECT_STREQ((*plan)[0].removals[0].decided_by_human ? "human" : "auto", c.word);
  }
}

TEST_F(EnginePlanTest, SubsetLeavesOutGroupsWithTheirReasons) {
  // Items are numbered by group: group 0 holds items 1-2, group 1 items 3-4, group 2 items 5-6.
  auto engine = engine_of({
      {member("g0a.jpg", "0", 1), member("g0b.jpg", "0", 2)},  // hand marks, never promoted
      {member("g1a.jpg", "1", 1), member("g1b.jpg", "1", 2)},  // pinned removal
      {member("g2a.jpg", "2", 1), member("g2b.jpg", "2", 2)},  // promoted, no keeper
      {member("g3a.jpg", "3", 1), member("g3b.jpg", "3", 2)},  // unmarked
  });
  ASSERT_TRUE(engine->promote_group(2).ok());
  // Item 5 is g2a.jpg, the older copy that promotion kept.
  ASSERT_TRUE(engine->set_member_mark(2, 5, std::nullopt));  // the automatic keeper cleared
  ASSERT_TRUE(engine->set_member_mark(0, 1, Mark::Keep));
  ASSERT_TRUE(engine->set_member_mark(0, 2, Mark::Remove));
  ASSERT_TRUE(engine->set_member_mark(1, 3, Mark::Keep));
  ASSERT_TRUE(engine->set_member_mark(1, 4, Mark::Remove));
  // A pinned member marked Remove cannot be reached through the operations; plans still guard it.
  engine->lock_state()->groups[1].members[1].pinned = true;
  auto subset = engine->build_executable_subset();
  ASSERT_TRUE(subset.ok()) << refusal(subset.error());
  EXPECT_TRUE(subset->groups.empty());
  const SkipLedgerDto& l = subset->ledger;
  ASSERT_EQ(l.entries.size(), 3u);
  // Each entry gives the group, the reason, and two further counts, both 1 here; group 3, which
  // has no marks, gets no entry.
  EXPECT_EQ(l.entries[0], (SkipEntryDto{0, SkipReason::NotPromoted, 1, 1}));
  EXPECT_EQ(l.entries[1], (SkipEntryDto{1, SkipReason::PinnedRemoval, 1, 1}));
  EXPECT_EQ(l.entries[2], (SkipEntryDto{2, SkipReason::NoExplicitSurvivor, 1, 1}));
  // Three groups carry marks; group 3 is not counted.
  EXPECT_EQ(l.marked_groups_total, 3u);
  EXPECT_EQ(l.included_groups, 0u);

  auto full = engine->build_full_plan();
  ASSERT_FALSE(full.ok());
  // The full plan stops at the first failing check, here the unpromoted group 0's Remove on item
  // 2.
  EXPECT_EQ(refusal(full.error()),
            "member 2 of group 0 has no verification evidence; run promotion on the group first "
            "(revalidates against the reviewed content hash)");
}

TEST_F(EnginePlanTest, ProtectedAndUnresolvedFoldersAreNeverPlanned) {
  auto engine = engine_of({{member("p/a.jpg", "x", 1), member("p/b.jpg", "x", 2)}});
  ASSERT_TRUE(engine->promote_group(0).ok());
  // The member's folder is gone when the first role is added: its recorded folder still counts.
  ASSERT_EQ(::rename((lib + "/p").c_str(), (lib + "/q").c_str()), 0);
  ASSERT_EQ(::mkdir((lib + "/p").c_str(), 0700), 0);
  ASSERT_TRUE(engine->add_folder_role(lib, lib + "/p", FolderRole::Protected));
  // The role cleared the automatic Remove; marking it again is refused, so set it in the state.
  EXPECT_FALSE(engine->set_member_mark(0, 2, Mark::Remove).ok());
  engine->lock_state()->groups[0].members[1].mark = Mark::Remove;
  auto subset = engine->build_executable_subset();
  ASSERT_TRUE(subset.ok()) << refusal(subset.error());
  ASSERT_EQ(subset->ledger.entries.size(), 1u);
  // The protected Remove is skipped with its reason rather than failing the subset.
  EXPECT_EQ(subset->ledger.entries[0].reason, SkipReason::ProtectedRemoval);
}

TEST_F(EnginePlanTest, TheAliasGuardRefusesAKeptLinkToAPlannedFile) {
  auto engine = engine_of({{member("a.jpg", "x", 1), member("b.jpg", "x", 2)},
                           {member("c.jpg", "c", 1), member("d.jpg", "d", 2)}},
                          pipeline::MatchClass::Identical);
  ASSERT_TRUE(engine->promote_group(0).ok());
  // What the scan recorded for d.jpg (unmarked, another group) names the planned removal b.jpg.
  {
    // The state stays locked until the closing brace, so the identity change lands whole.
    auto state = engine->lock_state();
    // identity_map is keyed by item id: item 4 (d.jpg) now carries the file id of item 2 (b.jpg),
    // the planned removal.
    state->identity_map[4].file_id = state->identity_map[2].file_id;
  }
  auto subset = engine->build_executable_subset();
  // Group 1 is not promoted and is left out of the subset, yet the whole subset is refused.
  ASSERT_FALSE(subset.ok());
  EXPECT_EQ(refusal(subset.error()),
            "refusing the partial plan: member 4 of group 1 (" + lib +
                "/d.jpg) is the SAME PHYSICAL FILE as a planned removal but is not itself planned "
                "for removal — omission of its group cannot be used to escape the plan-wide "
                "identity rule");
}

TEST_F(EnginePlanTest, AChangedFileIsUnverifiableInTheSubsetAndRefusesTheFullPlan) {
  auto engine = engine_of({{member("a.jpg", "x", 1), member("b.jpg", "x", 2)}});
  ASSERT_TRUE(engine->promote_group(0).ok());
  // A new file renamed over the old name (made while the old one exists: another inode).
  write_file(lib + "/new.jpg", "x");
  ASSERT_EQ(::rename((lib + "/new.jpg").c_str(), (lib + "/b.jpg").c_str()), 0);
  auto subset = engine->build_executable_subset();
  ASSERT_TRUE(subset.ok()) << refusal(subset.error());
  ASSERT_EQ(subset->ledger.entries.size(), 1u);
  // The changed member makes group 0 unverifiable, so the subset skips it.
  EXPECT_EQ(subset->ledger.entries[0].reason, SkipReason::MemberUnverifiable);
  auto full = engine->build_full_plan();
  ASSERT_FALSE(full.ok());
  // Only the prefix is compared, since the refusal ends with further detail.
  EXPECT_EQ(refusal(full.error())
                .rfind("snapshot refused for " + lib +
                           "/b.jpg (group 0): "
                           "refusing unsafe plan: ",
                       0),
            0u)
      << refusal(full.error());
}

TEST_F(EnginePlanTest, SeriesLeaveOneTextKeepsItsSpacing) {
  std::vector<pipeline::MemberRecord> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(member("f" + std::to_string(i) + ".jpg", "f", 1));
    // Captures one second apart, 1'700'000'000 to 1'700'000'002 s, so the three frames form one
    // series.
    frames.back().captured_ns = int64_t(1'700'000'000 + i) * 1'000'000'000;
  }
  // keep.jpg has no capture time and stays outside the series, so the group as a whole keeps a
  // member.
  frames.push_back(member("keep.jpg", "f", 1));
  auto engine = engine_of({frames});
  ASSERT_TRUE(engine->promote_group(0).ok());
  // The marks refuse a whole burst marked Remove, so the state is set directly.
  {
    auto state = engine->lock_state();
    for (size_t i = 0; i < 3; ++i) state->groups[0].members[i].mark = Mark::Remove;
    state->groups[0].members[3].mark = Mark::Keep;
  }
  auto full = engine->build_full_plan();
  ASSERT_FALSE(full.ok());
  // The message is compared exactly, including both runs of 22 spaces, so any change to its
  // spacing fails this test.
  EXPECT_EQ(refusal(full.error()),
            "group 0 contains a burst series of 3 frames with every frame" + std::string(22, ' ') +
                "marked for removal — a series must keep at least one frame" +
                std::string(22, ' ') + "; keep one frame of the series first");
}

}  // namespace
}  // namespace quendry::backends
