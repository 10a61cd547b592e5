// Random operation sequences over small reviews keep the review's safety invariants.
#include <gtest/gtest.h>

#include <random>

#include "app/review/marks.h"
#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

using testing::group;
using testing::kSec;
using testing::member;

// Everything one random sequence mutates; step copies the whole bundle before each operation so a
// refusal can be compared field by field.
struct RandomReview {
  std::vector<GroupRow> groups;
  FolderRoleTable roles = demo_folder_role_table();
  MarkHistory history;
  SeriesParams params{10 * static_cast<uint64_t>(kSec), 2};
};

// Index 0, the library root, is reached only as a role target in step; members are placed under
// indices 1 to 3, so roles on the root or on a cover several of them.
const char* const kFolders[] = {"/mock-library", "/mock-library/a", "/mock-library/b",
                                "/mock-library/a/x"};

// Builds 1 to 3 groups of 2 to 5 members with item ids unique across the review, counting up from
// 1 (at most 15), so a random id from 1 to 30 can miss every member or name one in another group;
// one capture time in four is missing, the rest are whole seconds from 0 to 29.
RandomReview random_review(std::mt19937_64& rng) {
  RandomReview r;
  uint64_t item = 1;
  const size_t groups = 1 + rng() % 3;
  for (size_t g = 0; g < groups; ++g) {
    std::vector<ReviewMember> ms;
    const size_t n = 2 + rng() % 4;
    for (size_t i = 0; i < n; ++i) {
      const std::string folder = kFolders[1 + rng() % 3];
      std::optional<int64_t> captured;
      if (rng() % 4 != 0) captured = static_cast<int64_t>(rng() % 30) * kSec;
      ms.push_back(member(item, folder + "/p" + std::to_string(item) + ".jpg", captured));
      ++item;
    }
    r.groups.push_back(group(g, std::move(ms)));
  }
  return r;
}

// Keep, Remove and no mark each come up about a third of the time, so clearing is exercised as
// often as setting.
std::optional<Mark> random_mark(std::mt19937_64& rng) {
  switch (rng() % 3) {
    case 0:
      return Mark::Keep;
    case 1:
      return Mark::Remove;
    default:
      return std::nullopt;
  }
}

// A group id (sometimes one past the end) and an item id (sometimes of no member).
std::pair<uint64_t, uint64_t> random_target(std::mt19937_64& rng, const RandomReview& r) {
  // One time in eight the modulus grows by one, so g can equal groups.size() and reach the
  // GroupNotFound path; otherwise g is a real group.
  const uint64_t g = rng() % (r.groups.size() + (rng() % 8 == 0 ? 1 : 0));
  // A missing group, or one time in ten, takes an arbitrary id from 1 to 30; the other branch
  // indexes members safely because every generated group has at least two.
  if (g >= r.groups.size() || rng() % 10 == 0) return {g, 1 + rng() % 30};
  const auto& ms = r.groups[g].members;
  return {g, ms[rng() % ms.size()].item_id};
}

// ASSERT in a void helper only returns from the helper, so the test checks HasFatalFailure after
// calling it; the history bound covers undo and redo together.
void check_invariants(const RandomReview& r) {
  for (size_t gi = 0; gi < r.groups.size(); ++gi) {
    const GroupRow& g = r.groups[gi];
    size_t removed = 0;
    for (size_t mi = 0; mi < g.members.size(); ++mi) {
      const ReviewMember& m = g.members[mi];
      if (m.mark == Mark::Remove) ++removed;
      if (g.dismissed) {
        ASSERT_FALSE(m.mark.has_value()) << "dismissed group holds a mark";
        ASSERT_FALSE(m.pinned) << "dismissed group holds a pin";
      }
      if (m.mark == Mark::Remove) {
        ASSERT_FALSE(m.pinned) << "pinned member marked Remove";
        auto role = member_effective_role(r.roles, gi, mi);
        ASSERT_FALSE(role && role->kind == FolderRole::Protected)
            << "protected member marked Remove";
      }
    }
    if (!g.dismissed) {
      ASSERT_LT(removed, g.members.size()) << "every member of a live group Remove";
    }
  }
  ASSERT_LE(r.history.undo.size() + r.history.redo.size(), MarkHistory::kLimit);
}

// The refusals after which undo or redo drops the replayed entry; LeaveOneViolation and UndoEmpty
// are left out because they keep the history intact.
bool is_replay_check_refusal(const CommandError& e) {
  switch (e.kind()) {
    case CommandErrorKind::GroupNotFound:
    case CommandErrorKind::GroupDismissed:
    case CommandErrorKind::ItemNotFound:
    case CommandErrorKind::StaleUndo:
    case CommandErrorKind::ProtectedMember:
    case CommandErrorKind::PinnedSurvivor:
      return true;
    default:
      return false;
  }
}

// One random operation; a refusal must leave everything as it was.
void step(std::mt19937_64& rng, RandomReview& r) {
  const RandomReview before = r;
  auto unchanged = [&](bool history_may_drop_one, const CommandError* e) {
    ASSERT_EQ(r.groups, before.groups) << "a refusal changed the groups";
    ASSERT_EQ(r.roles, before.roles) << "a refusal changed the roles";
    // Only undo or redo refused by the replay check may shrink the combined stacks, and then by
    // exactly one entry; every other refusal must leave the history equal.
    if (history_may_drop_one && e != nullptr && is_replay_check_refusal(*e)) {
      ASSERT_EQ(r.history.undo.size() + r.history.redo.size(),
                before.history.undo.size() + before.history.redo.size() - 1);
    } else {
      ASSERT_EQ(r.history, before.history) << "a refusal changed the history";
    }
  };
  // Out of 16: marks 6, pin 1, undo 3, redo 2, role 1, dismiss 1, undismiss 1, and 1 that clears
  // the history one time in eight.
  switch (rng() % 16) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      auto [g, item] = random_target(rng, r);
      auto res =
          set_member_mark_impl(r.groups, r.roles, r.history, g, item, random_mark(rng), r.params);
      if (!res) unchanged(false, &res.error());
      break;
    }
    case 6: {
      auto [g, item] = random_target(rng, r);
      // Pins on two times in three, so unpinning also happens.
      auto res = pin_member_impl(r.groups, r.roles, g, item, rng() % 3 != 0);
      if (!res) unchanged(false, &res.error());
      break;
    }
    case 7:
    case 8:
    case 9: {
      auto res = undo_mark_impl(r.groups, r.roles, r.history, r.params);
      if (!res) unchanged(true, &res.error());
      break;
    }
    case 10:
    case 11: {
      auto res = redo_mark_impl(r.groups, r.roles, r.history, r.params);
      if (!res) unchanged(true, &res.error());
      break;
    }
    case 12: {
      const FolderRole kind = static_cast<FolderRole>(rng() % 3);
      auto res = add_folder_role_impl(r.roles, r.groups, "", kFolders[rng() % 4], kind);
      if (!res) {
        unchanged(false, &res.error());
      } else if (kind == FolderRole::Protected) {
        // A new Protected role must be followed by clearing the removals it now forbids; without
        // this, check_invariants would report a protected member marked Remove.
        clear_protected_removals(r.groups, r.roles);
      }
      break;
    }
    case 13: {  // dismissal clears the group's marks and pins
      // Dismissal is applied outside the history, so later undo or redo entries touching this
      // group must be refused by the replay check; generated reviews always have a group, so the
      // modulo is defined.
      GroupRow& g = r.groups[rng() % r.groups.size()];
      for (ReviewMember& m : g.members) {
        clear_member_mark(m);
        m.pinned = false;
      }
      g.dismissed = true;
      break;
    }
    case 14:
      r.groups[rng() % r.groups.size()].dismissed = false;
      break;
    default:
      if (rng() % 8 == 0) r.history.clear();
      break;
  }
}

TEST(MarksProperty, RandomSequencesKeepTheSafetyInvariants) {
  // A fixed seed makes any failing sequence reproducible; 3000 sequences of 1 to 160 steps each
  // start from a fresh review.
  std::mt19937_64 rng(0x5eed'2026);
  for (int sequence = 0; sequence < 3000; ++sequence) {
    RandomReview r = random_review(rng);
    const int length = 1 + static_cast<int>(rng() % 160);
    for (int i = 0; i < length; ++i) {
      step(rng, r);
      // An ASSERT inside step or its lambda only leaves that function, so the test must stop here
      // by hand.
      if (HasFatalFailure()) return;
      check_invariants(r);
      if (HasFatalFailure()) {
        // Names the sequence and step so the failure can be replayed from the fixed seed.
        ADD_FAILURE() << "sequence " << sequence << " step " << i;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace quendry::review
