// Hand marks, pins, the leave-one rules and undo/redo of mark changes.
#include "app/review/marks.h"

#include <gtest/gtest.h>

#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

namespace ce = command_error;
using testing::burst;
using testing::group;
using testing::kSec;
using testing::member;

// Passing no mark clears a member's mark.
constexpr std::optional<Mark> kNone = std::nullopt;
const SeriesParams kParams{};

// A review over the demo library so that roles need no disk.
struct Review {
  std::vector<GroupRow> groups;
  FolderRoleTable roles = demo_folder_role_table();
  MarkHistory history;

  // Every wrapper shares this review's groups, roles and history, so changes recorded by mark are
  // the ones undo and redo replay.
  Result<GroupDetailDto, CommandError> mark(uint64_t g, uint64_t item, std::optional<Mark> m) {
    return set_member_mark_impl(groups, roles, history, g, item, m, kParams);
  }
  Result<MarkChangeDto, CommandError> undo() {
    return undo_mark_impl(groups, roles, history, kParams);
  }
  Result<MarkChangeDto, CommandError> redo() {
    return redo_mark_impl(groups, roles, history, kParams);
  }
  Result<GroupDetailDto, CommandError> pin(uint64_t g, uint64_t item, bool on) {
    return pin_member_impl(groups, roles, g, item, on);
  }
  // Adding the role alone leaves existing Remove marks under the folder; the clearing call is what
  // drops them, outside the history.
  void protect(const std::string& folder) {
    ASSERT_TRUE(add_folder_role_impl(roles, groups, "", folder, FolderRole::Protected));
    clear_protected_removals(groups, roles);
  }
  // Addresses a member by its position in the group, not by its item id.
  const ReviewMember& m(uint64_t g, size_t i) const { return groups[g].members[i]; }
};

// Group 0: two members; group 1: four members, the first three a burst.
Review two_groups() {
  // Group 0 holds items 1 in folder a and 2 in folder b; group 1 holds burst frames 3, 4 and 5 in
  // folder c and item 6 in folder d.
  Review r;
  r.groups.push_back(
      group(0, {member(1, "/mock-library/a/1.jpg"), member(2, "/mock-library/b/2.jpg")}));
  GroupRow g = burst(1, 3, {0, 1, 2});
  for (auto& mm : g.members) mm.path = "/mock-library/c/" + std::to_string(mm.item_id) + ".jpg";
  g.members.push_back(member(6, "/mock-library/d/6.jpg"));
  r.groups.push_back(std::move(g));
  return r;
}

// With item 1 already Remove, item 2 is the last survivor: its removal is refused with groups and
// the one history entry unchanged, while Keep and clearing do not reduce survivors and pass.
TEST(Marks, LeaveOneRefusesTheLastSurvivorButAllowsKeepAndClear) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(0, 1, Mark::Remove));
  const auto before = r.groups;
  auto refused = r.mark(0, 2, Mark::Remove);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            CommandError(ce::LeaveOneViolation{
                0,
                "leave-one: refusing to mark the last surviving member for removal; every "
                "group must keep at least one file"}));
  EXPECT_EQ(r.groups, before);
  EXPECT_EQ(r.history.undo.size(), 1u);
  EXPECT_TRUE(r.mark(0, 2, Mark::Keep));
  EXPECT_TRUE(r.mark(0, 2, kNone));
}

// Items 3 and 4 are Remove, so item 5 is the burst's last kept frame and is refused although item
// 6 still survives; item 6 may go because frame 5 stays.
TEST(Marks, BurstKeepsOneFrameEvenWhenAnotherMemberSurvives) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(1, 3, Mark::Remove));
  ASSERT_TRUE(r.mark(1, 4, Mark::Remove));
  auto refused = r.mark(1, 5, Mark::Remove);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            CommandError(ce::SeriesLeaveOneViolation{
                1, 5,
                "this is the last frame of a burst of 3 still being kept — a burst must keep at "
                "least one frame; keep this one, or unmark another frame of the burst first"}));
  EXPECT_TRUE(r.mark(1, 6, Mark::Remove));  // the member outside the burst may go
}

// Rewriting a rule Remove as Remove turns it into a hand mark and clears auto_marked, yet the mark
// value is unchanged, so no history entry is recorded.
TEST(Marks, HandMarksWriteOriginAndReasonAndRecordOnlyChanges) {
  Review r = two_groups();
  ReviewMember& rule = r.groups[1].members[0];
  rule.mark = Mark::Remove;
  rule.mark_origin = MarkOrigin::Rule;
  rule.keep_reason = "kept: largest";
  rule.auto_marked = true;
  // Already Remove: no guards, becomes a hand mark, records nothing.
  auto d = r.mark(1, 3, Mark::Remove);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->members[0].mark_origin, MarkOrigin::Hand);
  EXPECT_EQ(d->members[0].keep_reason, "user: marked remove");
  EXPECT_FALSE(r.m(1, 0).auto_marked);
  EXPECT_TRUE(r.history.undo.empty());

  ASSERT_TRUE(r.mark(0, 1, Mark::Keep));
  EXPECT_EQ(r.m(0, 0).keep_reason, "user: marked keep");
  ASSERT_TRUE(r.undo());
  ASSERT_EQ(r.history.redo.size(), 1u);
  // Writing the mark a member already has leaves redo alone.
  ASSERT_TRUE(r.mark(0, 1, kNone));
  EXPECT_EQ(r.history.redo.size(), 1u);
  EXPECT_TRUE(r.history.undo.empty());
  // A real change empties it.
  ASSERT_TRUE(r.mark(0, 2, Mark::Keep));
  EXPECT_TRUE(r.history.redo.empty());
  ASSERT_TRUE(r.mark(0, 2, kNone));
  // Clearing resets both the reason and the origin, not just the mark.
  EXPECT_EQ(r.m(0, 1).keep_reason, std::nullopt);
  EXPECT_EQ(r.m(0, 1).mark_origin, std::nullopt);
}

// Member 1 is both pinned and under a protected folder; getting PinnedSurvivor shows the pin is
// checked before the folder. Each refusal leaves groups untouched and records no history.
TEST(Marks, RefusalsInOrderWithTheirTexts) {
  Review r = two_groups();
  r.groups[0].members[0].pinned = true;
  r.protect("/mock-library/a");  // member 1 is pinned and protected
  r.protect("/mock-library/b");
  struct Case {
    uint64_t group_id;
    uint64_t item_id;
    std::optional<Mark> mark;
    CommandError expected;
  } cases[] = {
      {2, 1, Mark::Keep, ce::GroupNotFound{2}},
      {0, 9, Mark::Keep, ce::ItemNotFound{0, 9}},
      {0, 1, Mark::Remove, ce::PinnedSurvivor{0, 1}},  // the pin is checked first
      {0, 2, Mark::Remove, ce::ProtectedMember{0, 2}},
  };
  for (const Case& c : cases) {
    const auto before = r.groups;
    auto res = r.mark(c.group_id, c.item_id, c.mark);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), c.expected);
    EXPECT_EQ(r.groups, before);
  }
  r.groups[1].dismissed = true;
  // Marks and pins on a dismissed group get different message texts under the same error kind.
  EXPECT_EQ(r.mark(1, 3, Mark::Keep).error(),
            CommandError(ce::GroupDismissed{
                1, "group is dismissed: its marks are inert until it is undismissed"}));
  EXPECT_EQ(r.pin(1, 3, true).error(),
            CommandError(ce::GroupDismissed{
                1, "group is dismissed: pins are inert until it is undismissed"}));
  EXPECT_EQ(r.pin(0, 9, true).error(), CommandError(ce::ItemNotFound{0, 9}));
  EXPECT_TRUE(r.history.undo.empty());
}

// Pinning drops a Remove without recording it, so a later undo of that Remove finds state it did
// not expect.
TEST(Marks, PinningClearsARemovalWithoutTouchingTheHistory) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(1, 3, Mark::Remove));
  const MarkHistory before = r.history;
  auto d = r.pin(1, 3, true);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->members[0].pinned);
  EXPECT_EQ(d->members[0].mark, std::nullopt);
  EXPECT_EQ(r.history, before);
  ASSERT_TRUE(r.mark(1, 3, Mark::Keep));
  ASSERT_TRUE(r.pin(1, 3, false));
  EXPECT_EQ(r.m(1, 0).mark, Mark::Keep);  // unpinning changes nothing else
}

TEST(Undo, UndoAndRedoReplayInOrderAsHandMarks) {
  Review r = two_groups();
  r.groups[1].members[1].mark = Mark::Remove;
  r.groups[1].members[1].mark_origin = MarkOrigin::Rule;
  r.groups[1].members[1].keep_reason = "kept: newest";
  ASSERT_TRUE(r.mark(1, 3, Mark::Remove));  // A
  // Undoing B puts back member 4's Remove, but as a hand mark with the hand reason; the rule
  // origin and its reason are not restored.
  ASSERT_TRUE(r.mark(1, 4, Mark::Keep));    // B: a rule Remove becomes a hand Keep
  auto u1 = r.undo();
  ASSERT_TRUE(u1);
  EXPECT_EQ(u1.value(), (MarkChangeDto{1, 4, Mark::Remove, 1, 1}));
  EXPECT_EQ(r.m(1, 1).mark_origin, MarkOrigin::Hand);
  EXPECT_EQ(r.m(1, 1).keep_reason, "user: marked remove");
  auto u2 = r.undo();
  ASSERT_TRUE(u2);
  EXPECT_EQ(u2.value(), (MarkChangeDto{1, 3, kNone, 0, 2}));
  EXPECT_EQ(r.undo().error(), CommandError(ce::UndoEmpty{"nothing to undo"}));
  auto r1 = r.redo();
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1.value(), (MarkChangeDto{1, 3, Mark::Remove, 1, 1}));
  EXPECT_EQ(r.m(1, 0).mark, Mark::Remove);
  ASSERT_TRUE(r.redo());
  EXPECT_EQ(r.redo().error(), CommandError(ce::UndoEmpty{"nothing to redo"}));
}

// History holds 3 Remove, 1 Remove, 6 Keep. A pin on 6 keeps its Keep, so its entry still replays;
// pinning 3 and protecting folder a then change 3 and 1 outside the history, so both older entries
// are refused as stale and dropped one at a time, with groups unchanged.
TEST(Undo, EntriesMadeStaleByAPinOrANewProtectedRoleAreDropped) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(1, 3, Mark::Remove));
  ASSERT_TRUE(r.mark(0, 1, Mark::Remove));
  ASSERT_TRUE(r.mark(1, 6, Mark::Keep));
  ASSERT_TRUE(r.pin(1, 6, true));  // a pin that keeps the Keep: the entry is still good
  ASSERT_TRUE(r.undo());
  ASSERT_TRUE(r.redo());

  ASSERT_TRUE(r.pin(1, 3, true));  // clears member 3's Remove behind the history's back
  ASSERT_TRUE(r.undo());           // member 6's entry
  r.protect("/mock-library/a");    // clears member 1's Remove
  const auto groups = r.groups;
  auto stale = r.undo();
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(),
            CommandError(ce::StaleUndo{0, 1,
                                       "review state moved through another path since this "
                                       "transaction was recorded; refusing to replay it (the "
                                       "stale entry is dropped)"}));
  EXPECT_EQ(r.history.undo.size(), 1u);
  EXPECT_EQ(r.undo().error(), CommandError(ce::StaleUndo{1, 3, *stale.error().message()}));
  EXPECT_TRUE(r.history.undo.empty());
  EXPECT_EQ(r.groups, groups);
}

// The entry being undone is item 2's clear, which would restore Remove; item 2 is both pinned and
// protected, and ProtectedMember wins, the reverse of the order set_member_mark checks.
TEST(Undo, ReplayChecksTheFolderBeforeThePin) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(0, 2, Mark::Remove));
  ASSERT_TRUE(r.mark(0, 2, kNone));
  r.groups[0].members[1].pinned = true;
  r.protect("/mock-library/b");
  EXPECT_EQ(r.undo().error(), CommandError(ce::ProtectedMember{0, 2}));
  // A refusal of the replay check drops the entry for good.
  EXPECT_EQ(r.history.undo.size(), 1u);
  EXPECT_TRUE(r.history.redo.empty());
}

// Undo would restore item 1's Remove, but item 2 already carries a Remove made outside the
// history, so leave-one refuses; the entry stays and succeeds once pinning item 2 clears that
// Remove.
TEST(Undo, ALeaveOneRefusalKeepsTheEntryForARetry) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(0, 1, Mark::Remove));
  ASSERT_TRUE(r.mark(0, 1, Mark::Keep));
  // Promotion pre-marks the other member Remove, outside the history.
  r.groups[0].members[1].mark = Mark::Remove;
  r.groups[0].members[1].auto_marked = true;
  const auto groups = r.groups;
  auto refused = r.undo();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CommandErrorKind::LeaveOneViolation);
  EXPECT_EQ(r.groups, groups);
  EXPECT_EQ(r.history.undo.size(), 2u);
  ASSERT_TRUE(r.pin(0, 2, true));  // clears the pre-mark
  auto retried = r.undo();
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->mark, Mark::Remove);

  // The same on redo: the entry stays on top of the redo stack.
  ASSERT_TRUE(r.undo());  // member 1 back to no mark; redo holds both entries
  ASSERT_TRUE(r.pin(0, 2, false));
  r.groups[0].members[1].mark = Mark::Remove;
  EXPECT_EQ(r.redo().error().kind(), CommandErrorKind::LeaveOneViolation);
  EXPECT_EQ(r.history.redo.size(), 2u);
}

// 65 alternating changes to item 1 leave the newest 64; undoing all of them stops at the state
// after the first change, Keep, and moves all 64 onto redo.
TEST(Undo, HistoryHoldsTheNewest64Changes) {
  Review r = two_groups();
  for (int i = 0; i < 65; ++i)
    ASSERT_TRUE(r.mark(0, 1, i % 2 == 0 ? std::optional(Mark::Keep) : kNone));
  EXPECT_EQ(r.history.undo.size(), 64u);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(r.undo()) << i;
  EXPECT_FALSE(r.undo());
  EXPECT_EQ(r.m(0, 0).mark, Mark::Keep);  // the first change can no longer be undone
  EXPECT_EQ(r.history.redo.size(), 64u);
}

// The replay refuses a dismissed group with its own text and drops the entry, leaving undo empty.
TEST(Undo, DismissedGroupRefusesReplayAndDropsTheEntry) {
  Review r = two_groups();
  ASSERT_TRUE(r.mark(1, 3, Mark::Keep));
  r.groups[1].dismissed = true;
  r.groups[1].members[0].mark.reset();
  EXPECT_EQ(r.undo().error(),
            CommandError(ce::GroupDismissed{
                1, "group is dismissed: its marks are inert; undo/redo refuses it"}));
  EXPECT_TRUE(r.history.undo.empty());
}

}  // namespace
}  // namespace quendry::review
