// The pending plan's gates: what each refuses, in which order, and what stays stored afterwards.
#include "app/plan/pending_plan.h"

#include <gtest/gtest.h>

#include "app/plan/internal/skip_reasons.h"
#include "app/plan/plan_digest.h"
#include "app/plan/tests/fake_backend.h"

namespace quendry::plan {
namespace {

using testing::FakePlanBackend;

// The library that every plan is built for; the gates compare the folder selected later against
// it.
const std::string kLibrary = "/photos/lib";

// Builds one planned group with a survivor and one removal whose 64-character hashes match.
// removal_size is the number of bytes the removal frees, so group(0, 100) and group(1, 200) total
// 300 bytes. The id makes the paths and group_id unique.
mutate::PlanGroup group(uint64_t id, uint64_t removal_size) {
  mutate::PlanGroup g;
  g.group_id = "inc:1:g" + std::to_string(id);
  g.survivor = {kLibrary + "/keep" + std::to_string(id) + ".jpg", "1:1", std::string(64, 'a'), 10,
                20};
  g.survivor_reason = "user kept this member";
  g.removals.push_back({kLibrary + "/copy" + std::to_string(id) + ".jpg", "1:2",
                        std::string(64, 'a'), removal_size, 20, true});
  return g;
}

// Gives the PlanRefused message, or otherwise a text naming the error kind. A wrong kind then
// shows up in the EXPECT_EQ failure instead of crashing the test.
std::string refusal(const CommandError& e) {
  const auto* r = e.get_if<command_error::PlanRefused>();
  return r != nullptr ? r->message : std::string("not PlanRefused: ") + std::string(e.kind_name());
}

// Each test gets a fresh back end and slot, so stored plans and history counts never carry over
// between tests.
class PendingPlanTest : public ::testing::Test {
 protected:
  FakePlanBackend backend;
  PendingPlanSlot slot;

  // A subset preview of two groups, confirmed; answers its digest.
  std::string confirmed_plan() {
    backend.subset = backends::ExecutableSubset{{group(0, 100), group(1, 200)}, {}};
    auto preview = plan_preview_subset_build(slot, backend, kLibrary);
    EXPECT_TRUE(preview.ok());
    // After this confirmation, backend.history_clears is 1, and
    // CopiesLeaveThePlanAndExecutionTakesItOnce counts on from that value.
    EXPECT_TRUE(confirm_pending_plan(slot, backend, preview->digest).ok());
    return preview->digest;
  }
};

TEST_F(PendingPlanTest, PreviewsStoreTheDigestTotalsAndScope) {
  backend.full = std::vector<mutate::PlanGroup>{group(0, 100), group(1, 200)};
  auto full = plan_preview_build(slot, backend, kLibrary);
  ASSERT_TRUE(full.ok());
  // The digest is that of the groups the back end built, so a caller can recompute it with
  // plan_digest.
  EXPECT_EQ(full->digest, plan_digest(*backend.full));
  EXPECT_EQ(full->plan_scope, PlanScope::FullReview);
  EXPECT_EQ(full->total_removals, 2u);
  EXPECT_EQ(full->total_bytes, 300u);
  EXPECT_EQ(full->skipped, SkipLedgerDto{});  // every count 0 although groups are planned
  ASSERT_EQ(full->groups.size(), 2u);
  EXPECT_EQ(full->groups[1].removals[0].decision, "human");

  SkipLedgerDto ledger;
  ledger.add({7, SkipReason::PinnedRemoval, 1, 50});
  ledger.included_groups = 1;
  ledger.marked_groups_total = 2;
  backend.subset = backends::ExecutableSubset{{group(3, 100)}, ledger};
  auto subset = plan_preview_subset_build(slot, backend, kLibrary);
  ASSERT_TRUE(subset.ok());
  EXPECT_EQ(subset->plan_scope, PlanScope::ExecutableSubset);
  EXPECT_EQ(subset->skipped, ledger);
  // The subset replaced the full plan: only its digest confirms.
  EXPECT_EQ(refusal(confirm_pending_plan(slot, backend, full->digest).error()),
            "digest mismatch: the plan being confirmed is not the stored plan");
  EXPECT_TRUE(confirm_pending_plan(slot, backend, subset->digest).ok());
}

TEST_F(PendingPlanTest, ConfirmRefusesAWrongDigestButKeepsThePlanForARetry) {
  EXPECT_EQ(refusal(confirm_pending_plan(slot, backend, "x").error()),
            "no plan preview exists to confirm");
  backend.subset = backends::ExecutableSubset{{group(0, 100)}, {}};
  auto preview = plan_preview_subset_build(slot, backend, kLibrary);
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(refusal(confirm_pending_plan(slot, backend, std::string(64, '0')).error()),
            "digest mismatch: the plan being confirmed is not the stored plan");
  // A wrong digest leaves the plan in the slot and clears no history, so the right digest can
  // still confirm afterwards.
  EXPECT_EQ(backend.history_clears, 0);
  auto confirmed = confirm_pending_plan(slot, backend, preview->digest);
  ASSERT_TRUE(confirmed.ok());
  EXPECT_EQ(*confirmed, *preview);
  EXPECT_EQ(backend.history_clears, 1);
}

TEST_F(PendingPlanTest, AChangedReviewEmptiesTheSlotAtConfirm) {
  backend.subset = backends::ExecutableSubset{{group(0, 100)}, {}};
  auto preview = plan_preview_subset_build(slot, backend, kLibrary);
  ASSERT_TRUE(preview.ok());
  // Confirm checks this bump made after the preview. It refuses and also empties the slot, which
  // is why the second confirm finds no preview.
  backend.revision += 1;
  EXPECT_EQ(refusal(confirm_pending_plan(slot, backend, preview->digest).error()),
            "review changed after the preview was displayed; request a new preview");
  EXPECT_EQ(refusal(confirm_pending_plan(slot, backend, preview->digest).error()),
            "no plan preview exists to confirm");
}

TEST_F(PendingPlanTest, CopiesLeaveThePlanAndExecutionTakesItOnce) {
  const std::string digest = confirmed_plan();
  // Copying checks the plan but leaves it stored, so the plan can be copied twice without clearing
  // history.
  for (int i = 0; i < 2; ++i) {
    auto copy = copy_plan_gate(slot, backend, digest, kLibrary);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy->groups.size(), 2u);
    EXPECT_EQ(copy->library_root, kLibrary);
  }
  EXPECT_EQ(backend.history_clears, 1);  // only the confirmation cleared the history
  // The trailing slash still matches kLibrary. Taking the plan empties the slot and clears history
  // a second time, so both gates refuse afterwards.
  auto run = take_plan_for_execution(slot, backend, digest, kLibrary + "/");
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->groups.size(), 2u);
  EXPECT_EQ(backend.history_clears, 2);
  EXPECT_EQ(refusal(take_plan_for_execution(slot, backend, digest, kLibrary).error()),
            "no plan is pending; preview and confirm first");
  EXPECT_EQ(refusal(copy_plan_gate(slot, backend, digest, kLibrary).error()),
            "no plan is pending; preview and confirm first");
}

// Each case runs through both gates on a fresh slot and back end, and kept says whether the plan
// is still stored after the refusal. The library case also bumps the revision yet answers the
// library text, so the library check runs before the revision check. Wrong digests and unconfirmed
// plans keep the plan for a retry, while library and revision refusals discard it.
TEST_F(PendingPlanTest, GateRefusalsInOrderAndWhetherThePlanSurvives) {
  struct Case {
    const char* name;
    bool confirm;
    std::string digest;  // empty: the stored digest
    std::string selected = kLibrary;
    uint64_t revision_bump = 0;
    std::string execute_text, copy_text;
    bool kept;
  };
  const Case cases[] = {
      {"unconfirmed", false, "", kLibrary, 0, "the pending plan was never confirmed",
       "the pending plan was never confirmed", true},
      {"digest", true, std::string(64, 'f'), kLibrary, 0,
       "digest mismatch: refusing to execute a plan that is not the one confirmed",
       "digest mismatch: refusing to copy a plan that is not the one confirmed", true},
      {"library", true, "", "/photos/other", 1,
       "the session moved to a different library (/photos/other) after this plan was built for "
       "/photos/lib; the plan is discarded — a run may only journal under the library it was "
       "reviewed in",
       "the session moved to a different library (/photos/other) after this plan was built for "
       "/photos/lib; the plan is discarded",
       false},
      {"revision", true, "", kLibrary, 1,
       "review changed after confirmation; the plan was discarded — preview again",
       "review changed after confirmation; the plan was discarded — preview again", false},
  };
  for (const Case& c : cases) {
    for (bool execute : {true, false}) {
      PendingPlanSlot fresh;
      FakePlanBackend b;
      b.subset = backends::ExecutableSubset{{group(0, 100)}, {}};
      auto preview = plan_preview_subset_build(fresh, b, kLibrary);
      ASSERT_TRUE(preview.ok());
      if (c.confirm) {
        ASSERT_TRUE(confirm_pending_plan(fresh, b, preview->digest).ok());
      }
      b.revision += c.revision_bump;
      // An empty case digest means the preview's own digest, so only the digest case fails on its
      // digest.
      const std::string digest = c.digest.empty() ? preview->digest : c.digest;
      auto answer = execute ? take_plan_for_execution(fresh, b, digest, c.selected)
                            : copy_plan_gate(fresh, b, digest, c.selected);
      ASSERT_FALSE(answer.ok()) << c.name;
      EXPECT_EQ(refusal(answer.error()), execute ? c.execute_text : c.copy_text) << c.name;
      // lock() gives access to the slot's optional plan; has_value tells whether the refusal
      // discarded it.
      EXPECT_EQ(fresh.lock()->has_value(), c.kept) << c.name << (execute ? " execute" : " copy");
    }
  }
}

// A separate back end object at the same revision number, as after a rescan, must still be
// refused, and the plan is dropped. An equal number alone does not let a plan through.
TEST_F(PendingPlanTest, APlanOfAnEarlierReviewFailsEvenAtAnEqualRevision) {
  const std::string digest = confirmed_plan();
  FakePlanBackend rescanned;
  rescanned.revision = backend.revision.load();
  EXPECT_EQ(refusal(take_plan_for_execution(slot, rescanned, digest, kLibrary).error()),
            "review changed after confirmation; the plan was discarded — preview again");
  EXPECT_FALSE(slot.lock()->has_value());
}

// With no executable group, the subset preview fails as NothingExecutable, carrying both the
// message and the ledger it came from. The plan stored by the earlier full preview stays.
TEST(NothingExecutable, MessagesNameEachReasonWithItsCount) {
  FakePlanBackend backend;
  PendingPlanSlot slot;
  backend.full = std::vector<mutate::PlanGroup>{group(9, 1)};
  ASSERT_TRUE(plan_preview_build(slot, backend, kLibrary).ok());

  SkipLedgerDto one;
  // With one group, the single-group template is used, with the reason's text and no count.
  one.add({4, SkipReason::NotPromoted, 1, 9270});
  one.marked_groups_total = 1;
  SkipLedgerDto three;
  // Entries of one reason are counted together and listed in enum order, so the message gives
  // NotPromoted's 2 before PinnedRemoval's 1.
  three.add({0, SkipReason::NotPromoted, 1, 9270});
  three.add({1, SkipReason::PinnedRemoval, 1, 9270});
  three.add({2, SkipReason::NotPromoted, 1, 9270});
  three.marked_groups_total = 3;
  const std::pair<SkipLedgerDto, std::string> cases[] = {
      {one, "Nothing can be executed yet: not verified yet — run \"Verify all identical\" first."},
      {three,
       "Nothing can be executed yet — all 3 groups with marks were skipped: 2 × not verified yet "
       "— run \"Verify all identical\" first; 1 × a pinned photo is marked for removal — unpin "
       "it, or clear its mark."},
      {SkipLedgerDto{},
       "Nothing can be executed yet — all 0 groups with marks were skipped: the ledger below "
       "lists every skipped group."},
  };
  for (const auto& [ledger, text] : cases) {
    // Each case gets an empty group list, and the preview refuses even when the ledger is empty
    // too.
    backend.subset = backends::ExecutableSubset{{}, ledger};
    auto answer = plan_preview_subset_build(slot, backend, kLibrary);
    ASSERT_FALSE(answer.ok());
    const auto* nothing = answer.error().get_if<command_error::NothingExecutable>();
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->message, text);
    EXPECT_EQ(nothing->ledger, ledger);
  }
  EXPECT_TRUE(slot.lock()->has_value());  // the earlier plan stays stored
}

// A single entry shows no count, and a reason with no entries gives nullopt. Once the ledger holds
// three entries, PinnedRemoval's two are written as "2 × …".
TEST(SkipReasons, CountFormatting) {
  SkipLedgerDto ledger;
  ledger.add({0, SkipReason::PinnedRemoval, 1, 1});
  EXPECT_EQ(format_skip_reason_count(ledger, SkipReason::PinnedRemoval),
            std::string(skip_reason_text(SkipReason::PinnedRemoval)));
  EXPECT_EQ(format_skip_reason_count(ledger, SkipReason::Dismissed), std::nullopt);
  ledger.add({1, SkipReason::PinnedRemoval, 1, 1});
  ledger.add({2, SkipReason::Dismissed, 1, 1});
  EXPECT_EQ(format_skip_reason_count(ledger, SkipReason::PinnedRemoval),
            "2 × " + std::string(skip_reason_text(SkipReason::PinnedRemoval)));
}

// Repeated and trailing slashes do not make a different folder, but letter case does. /a/bc is not
// /a/b, although it starts with it.
TEST(SameLibraryFolder, TextOrNamesOneByOne) {
  EXPECT_TRUE(same_library_folder("/a/b", "/a/b"));
  EXPECT_TRUE(same_library_folder("/a/b/", "/a//b"));
  EXPECT_FALSE(same_library_folder("/a/b", "/a/B"));
  EXPECT_FALSE(same_library_folder("/a/b", "/a/bc"));
}

}  // namespace
}  // namespace quendry::plan
