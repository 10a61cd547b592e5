// Random reviews run through keep-preference rules keep the review's safety invariants.
#include <gtest/gtest.h>

#include <random>

#include "app/review/bulk_rules.h"
#include "app/review/series.h"
#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

using testing::group;
using testing::kSec;
using testing::member;

// Four folders, one nested under another ("/mock-library/a/x" under "/mock-library/a"), so random
// roles can land on both a folder and its subfolder.
const char* const kFolders[] = {"/mock-library/a", "/mock-library/b", "/mock-library/a/x",
                                "/mock-library/c"};

// Returns a member to the undecided state: no mark, no origin, no automatic flag and no reason.
// The pin is left as it was, and callers reset it themselves where needed.
void clear(ReviewMember& m) {
  m.mark.reset();
  m.mark_origin.reset();
  m.auto_marked = false;
  m.keep_reason.reset();
}

// Members with every kind of earlier decision: hand and rule marks, promotion's automatic
// Remove, pins, folder roles, bursts, missing dimensions. Then the states a review can never
// reach (a pinned Remove, a live group without a survivor) are removed.
void random_review(std::mt19937_64& rng, std::vector<GroupRow>& groups, FolderRoleTable& roles) {
  // Item ids count up across all groups, so every member's id and path are unique in the whole
  // review.
  uint64_t item = 1;
  // There are one to three groups, and each one gets two to six members.
  const size_t group_count = 1 + rng() % 3;
  for (size_t gi = 0; gi < group_count; ++gi) {
    std::vector<ReviewMember> ms;
    const size_t n = 2 + rng() % 5;
    for (size_t i = 0; i < n; ++i, ++item) {
      std::optional<int64_t> captured;
      // One member in four gets no capture time. The others fall within 0–29 seconds, so near
      // neighbours can form bursts.
      if (rng() % 4 != 0) captured = static_cast<int64_t>(rng() % 30) * kSec;
      // Sizes of 1–4 bytes make ties on size frequent. A tie pushes the rule on to later
      // preferences and to the lowest-id tie-break.
      ReviewMember m = member(item, std::string(kFolders[rng() % 4]) + "/p" + std::to_string(item),
                              captured, 1 + rng() % 4);
      m.mtime += static_cast<int64_t>(rng() % 3);
      // Two members in three get dimensions of 1–3 on each side. The rest keep none, which covers
      // the missing-dimensions case.
      if (rng() % 3 != 0) {
        m.width = static_cast<uint32_t>(1 + rng() % 3);
        m.height = static_cast<uint32_t>(1 + rng() % 3);
      }
      // Case 4 is promotion's automatic Remove, carrying no origin. The default case leaves the
      // member unmarked.
      switch (rng() % 6) {
        case 0:
          m.mark = Mark::Keep;
          m.mark_origin = MarkOrigin::Hand;
          break;
        case 1:
          m.mark = Mark::Remove;
          m.mark_origin = MarkOrigin::Hand;
          break;
        case 2:
          m.mark = Mark::Remove;
          m.mark_origin = MarkOrigin::Rule;
          break;
        case 3:
          m.mark = Mark::Keep;
          m.mark_origin = MarkOrigin::Rule;
          break;
        case 4:
          m.mark = Mark::Remove;
          m.auto_marked = true;
          break;
        default:
          break;
      }
      m.pinned = rng() % 6 == 0;
      ms.push_back(m);
    }
    groups.push_back(group(gi, std::move(ms)));
    groups.back().promoted = rng() % 2 == 0;
    groups.back().contract_tier = rng() % 2 == 0 ? ContractTier::Verified : ContractTier::Similar;
  }
  // Zero to two random roles are added. When a Protected role goes in, the existing Removes it
  // covers are cleared, as adding one in the review would.
  for (size_t i = rng() % 3; i > 0; --i) {
    const auto kind = static_cast<FolderRole>(rng() % 3);
    if (add_folder_role_impl(roles, groups, "", kFolders[rng() % 4], kind) &&
        kind == FolderRole::Protected)
      clear_protected_removals(groups, roles);
  }
  // Pinned Removes and groups that are all Remove cannot occur in a real review. Clearing the
  // first member of such a group gives it back a survivor.
  for (GroupRow& g : groups) {
    for (ReviewMember& m : g.members)
      if (m.pinned && m.mark == Mark::Remove) clear(m);
    if (std::all_of(g.members.begin(), g.members.end(),
                    [](const ReviewMember& m) { return m.mark == Mark::Remove; }))
      clear(g.members.front());
  }
  // One review in five dismisses its first group. Every decision and pin there is wiped, as a
  // dismissed group holds none.
  if (rng() % 5 == 0) {
    groups.front().dismissed = true;
    for (ReviewMember& m : groups.front().members) {
      clear(m);
      m.pinned = false;
    }
  }
}

void check_group(const GroupRow& after, const GroupRow& before, const FolderRoleTable& roles,
                 const SeriesParams& params) {
  // A dismissed group must come out identical, member for member.
  if (after.dismissed) {
    ASSERT_EQ(after, before) << "a rule changed a dismissed group";
    return;
  }
  const auto member_roles = member_effective_roles(roles, after);
  for (size_t i = 0; i < after.members.size(); ++i) {
    const ReviewMember& m = after.members[i];
    const ReviewMember& was = before.members[i];
    ASSERT_EQ(m.pinned, was.pinned);
    // A member that held a hand mark must come out unchanged in every field, not just its mark.
    if (was.mark_origin == MarkOrigin::Hand) {
      ASSERT_EQ(m, was) << "a hand mark was changed";
    }
    if (m.mark != Mark::Remove) continue;
    ASSERT_FALSE(m.pinned) << "pinned member marked Remove";
    const auto& role = member_roles[i];
    ASSERT_FALSE(role && role->kind == FolderRole::Protected) << "protected member marked Remove";
    // A NeverAutoMark member may carry a rule Remove only if it already had that exact state
    // before the run.
    if (role && role->kind == FolderRole::NeverAutoMark && m.mark_origin == MarkOrigin::Rule) {
      ASSERT_EQ(m, was) << "a rule marked a NeverAutoMark member Remove";
    }
  }
  ASSERT_FALSE(std::all_of(after.members.begin(), after.members.end(), [](const ReviewMember& m) {
    return m.mark == Mark::Remove;
  })) << "a live group lost its last survivor";
  if (after == before) return;  // untouched (or skipped): earlier states are not the rule's
  // Series runs are formed with the same params the rule used. A burst must not end wholly Remove
  // if any of its Removes came from the rule. A burst removed entirely by hand marks or pre-marks
  // still passes.
  for (const auto& run : form_series_runs(after, params).runs) {
    const bool all_removed = std::all_of(
        run.begin(), run.end(), [&](size_t i) { return after.members[i].mark == Mark::Remove; });
    const bool rule_removed = std::any_of(run.begin(), run.end(), [&](size_t i) {
      return after.members[i].mark == Mark::Remove &&
             after.members[i].mark_origin == MarkOrigin::Rule;
    });
    ASSERT_FALSE(all_removed && rule_removed) << "a rule removed every frame of a burst";
  }
}

TEST(BulkRulesProperty, RandomReviewsKeepTheSafetyInvariants) {
  // A fixed seed makes each failing sequence number reproducible.
  std::mt19937_64 rng(0x5eed'0b17);
  for (int sequence = 0; sequence < 4000; ++sequence) {
    std::vector<GroupRow> groups;
    FolderRoleTable roles = demo_folder_role_table();
    random_review(rng, groups, roles);
    std::vector<KeepPreference> keep;
    // The stack holds zero to four preferences drawn from eight values, so it can contain
    // duplicates.
    for (size_t i = rng() % 5; i > 0; --i) keep.push_back(static_cast<KeepPreference>(rng() % 8));
    const SeriesParams params{10 * static_cast<uint64_t>(kSec),
                              static_cast<uint32_t>(2 + rng() % 2)};
    BulkRuleDto rule{keep, static_cast<RuleScope>(rng() % 3), true};
    MarkHistory history;
    // This placeholder undo entry shows whether a run touches history. The dry run must keep it,
    // and the real run must empty it.
    history.undo.push_back(MarkTxn{});

    const std::vector<GroupRow> before = groups;
    BulkRuleSummary dry = apply_bulk_rule_impl(groups, roles, history, rule, params);
    ASSERT_EQ(groups, before) << "a dry run changed the review, sequence " << sequence;
    ASSERT_EQ(history.undo.size(), 1u);
    rule.dry_run = false;
    const BulkRuleSummary real = apply_bulk_rule_impl(groups, roles, history, rule, params);
    // The two summaries must agree on every counter, so only the dry_run flag is set to match
    // before comparing.
    dry.dry_run = false;
    ASSERT_EQ(dry, real) << "sequence " << sequence;
    ASSERT_TRUE(history.undo.empty());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
      check_group(groups[gi], before[gi], roles, params);
      // An ASSERT inside check_group only returns from the helper. HasFatalFailure catches that
      // here, and the test stops with the sequence and group needed to replay it.
      if (HasFatalFailure()) {
        ADD_FAILURE() << "sequence " << sequence << " group " << gi;
        return;
      }
    }
    // The same rule again writes the same marks.
    const std::vector<GroupRow> after = groups;
    // The rule must be idempotent, so a second real run on the result has to write the same marks.
    apply_bulk_rule_impl(groups, roles, history, rule, params);
    ASSERT_EQ(groups, after) << "sequence " << sequence;
  }
}

}  // namespace
}  // namespace quendry::review
