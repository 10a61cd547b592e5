// The error record is one generic JSON object: "kind" plus the kind's fields, members (and the
// members of a nested ledger) in ascending byte order of their names.
#include "app/records/command_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/records/json_write.h"

namespace quendry {
namespace {

namespace ce = command_error;

struct GoldenCase {
  CommandError error;
  std::string text;
};

// Members are sorted by name bytes, so kind lands among its fields: "group_id" < "item_id" <
// "kind" < "message", "kind" < "role_id", "message" < "series_key". The u64 maximum item id is
// written as an exact integer.
TEST(CommandErrorTest, EveryKindWritesItsFieldsInByteOrder) {
  const std::vector<GoldenCase> cases = {
      {ce::NotImplemented{"promote_group", "demo cannot promote"},
       R"({"command":"promote_group","kind":"NotImplemented","message":"demo cannot promote"})"},
      {ce::LeaveOneViolation{3, "keep one"},
       R"({"group_id":3,"kind":"LeaveOneViolation","message":"keep one"})"},
      {ce::GroupNotFound{7}, R"({"group_id":7,"kind":"GroupNotFound"})"},
      {ce::ItemNotFound{7, 9}, R"({"group_id":7,"item_id":9,"kind":"ItemNotFound"})"},
      {ce::NoActiveReview{"no review model: run a scan first"},
       R"({"kind":"NoActiveReview","message":"no review model: run a scan first"})"},
      {ce::NoLibrarySelected{"m"}, R"({"kind":"NoLibrarySelected","message":"m"})"},
      {ce::ScanFailed{"no scan in progress"},
       R"({"kind":"ScanFailed","message":"no scan in progress"})"},
      {ce::NotPromotable{2, "m"}, R"({"group_id":2,"kind":"NotPromotable","message":"m"})"},
      {ce::PlanRefused{"m"}, R"({"kind":"PlanRefused","message":"m"})"},
      {ce::ExecutionFailed{"journal open failed: disk full"},
       R"({"kind":"ExecutionFailed","message":"journal open failed: disk full"})"},
      {ce::RecoveryRequired{4, "m", {"/a.jpg", "/b.jpg"}},
       R"({"indeterminate":4,"kind":"RecoveryRequired","message":"m","paths":["/a.jpg","/b.jpg"]})"},
      {ce::StaleUndo{1, 2, "m"}, R"({"group_id":1,"item_id":2,"kind":"StaleUndo","message":"m"})"},
      {ce::GroupDismissed{5, "m"}, R"({"group_id":5,"kind":"GroupDismissed","message":"m"})"},
      {ce::PinnedSurvivor{5, 6}, R"({"group_id":5,"item_id":6,"kind":"PinnedSurvivor"})"},
      {ce::RoleOutsideLibrary{"m"}, R"({"kind":"RoleOutsideLibrary","message":"m"})"},
      {ce::RoleNotADirectory{"m"}, R"({"kind":"RoleNotADirectory","message":"m"})"},
      {ce::RoleDuplicate{11}, R"({"existing_role_id":11,"kind":"RoleDuplicate"})"},
      {ce::RoleNotFound{12}, R"({"kind":"RoleNotFound","role_id":12})"},
      {ce::ProtectedMember{1, 18446744073709551615ULL},
       R"({"group_id":1,"item_id":18446744073709551615,"kind":"ProtectedMember"})"},
      {ce::UndoEmpty{"nothing to undo"}, R"({"kind":"UndoEmpty","message":"nothing to undo"})"},
      {ce::SeriesLeaveOneViolation{8, 9, "m"},
       R"({"group_id":8,"item_id":9,"kind":"SeriesLeaveOneViolation","message":"m"})"},
      {ce::SeriesNotFound{"s-1", "m"},
       R"({"kind":"SeriesNotFound","message":"m","series_key":"s-1"})"},
      {ce::SeriesStateRefused{"s-2", "m"},
       R"({"kind":"SeriesStateRefused","message":"m","series_key":"s-2"})"},
  };
  ASSERT_EQ(cases.size(), 23u);  // every kind but NothingExecutable, which has its own tests
  // NothingExecutable is seeded here so the count below can still reach the number of variant
  // alternatives without a table row for it.
  std::set<CommandErrorKind> written = {CommandErrorKind::NothingExecutable};
  for (const auto& c : cases) {
    EXPECT_EQ(command_error_text(c.error), c.text) << c.text;
    // The set drops repeats, so only distinct kinds count toward the total.
    written.insert(c.error.kind());
  }
  // A kind added to the list fails here until its wire text is pinned above.
  EXPECT_EQ(written.size(), std::variant_size_v<CommandError::Variant>);
}

TEST(CommandErrorTest, KindNamesAndMessagesMatchTheVariant) {
  // kind(), kind_name() and the free command_error_kind_name must agree with the alternative the
  // error was built from.
  EXPECT_EQ(CommandError(ce::GroupNotFound{1}).kind(), CommandErrorKind::GroupNotFound);
  EXPECT_EQ(CommandError(ce::SeriesStateRefused{"k", "m"}).kind_name(), "SeriesStateRefused");
  EXPECT_EQ(command_error_kind_name(CommandErrorKind::NotImplemented), "NotImplemented");
  // The six id-only kinds carry no sentence; the page words them itself.
  for (const CommandError& e :
       {CommandError(ce::GroupNotFound{1}), CommandError(ce::ItemNotFound{1, 2}),
        CommandError(ce::PinnedSurvivor{1, 2}), CommandError(ce::RoleDuplicate{1}),
        CommandError(ce::RoleNotFound{1}), CommandError(ce::ProtectedMember{1, 2})}) {
    // message() returns a pointer, which is null for kinds that hold no message field.
    EXPECT_EQ(e.message(), nullptr) << e.kind_name();
  }
  const CommandError stale(ce::StaleUndo{1, 2, "entry dropped"});
  // The pointer refers into stale and stays valid only while stale lives.
  const std::string* message = stale.message();
  EXPECT_EQ(message ? *message : "<none>", "entry dropped");
  // get_if yields the record only when the error holds that kind, otherwise nullptr.
  const auto* record = stale.get_if<ce::StaleUndo>();
  EXPECT_EQ(record ? record->item_id : 0u, 2u);
  EXPECT_EQ(stale.get_if<ce::UndoEmpty>(), nullptr);
}

CommandResult<int> refuse_group(std::uint64_t group_id) {
  // A bare kind record passes through err into a failing CommandResult without naming
  // CommandError.
  return err(ce::GroupNotFound{group_id});
}

TEST(CommandErrorTest, KindRecordsConvertIntoACommandResult) {
  const auto r = refuse_group(42);
  ASSERT_FALSE(r.ok());
  // Equality takes in both kind and fields: the same kind with another id differs, and another
  // kind with the same id differs.
  EXPECT_EQ(r.error(), CommandError(ce::GroupNotFound{42}));
  EXPECT_NE(r.error(), CommandError(ce::GroupNotFound{43}));
  EXPECT_NE(r.error(), CommandError(ce::RoleNotFound{42}));
}

TEST(CommandErrorTest, NothingExecutableSortsTheLedgerAtBothLevels) {
  SkipLedgerDto ledger;
  // Each entry gives group, reason, files and bytes. Adding them accumulates the totals seen
  // below: bytes 300+50=350, files 2+1=3, groups 2, and one count each under protected_removal and
  // not_promoted.
  ledger.add({4, SkipReason::ProtectedRemoval, 2, 300});
  ledger.add({9, SkipReason::NotPromoted, 1, 50});
  // These two group counts are set by hand, not derived from the added entries.
  ledger.included_groups = 0;
  ledger.marked_groups_total = 2;
  const CommandError e(ce::NothingExecutable{"nothing can be executed", ledger});
  // Sorting applies inside the ledger and inside each entry, and every reason appears in
  // per_reason even at zero.
  EXPECT_EQ(command_error_text(e),
            R"({"kind":"NothingExecutable","ledger":{"bytes":350,"entries":[)"
            R"({"bytes":300,"files":2,"group_id":4,"reason":"protected_removal"},)"
            R"({"bytes":50,"files":1,"group_id":9,"reason":"not_promoted"}],)"
            R"("files":3,"groups":2,"included_groups":0,"marked_groups_total":2,)"
            R"("per_reason":{"dismissed":0,"member_unverifiable":0,"no_explicit_survivor":0,)"
            R"("not_promoted":1,"outside_library":0,"pinned_removal":0,"protected_removal":1,)"
            R"("series_leave_one":0}},"message":"nothing can be executed"})");
}

TEST(CommandErrorTest, EmptyLedgerKeepsEntriesArrayAndZeroCounts) {
  // A default ledger still writes "entries":[] and every count as 0, so readers never meet a
  // missing member.
  const CommandError e(ce::NothingExecutable{"m", SkipLedgerDto{}});
  EXPECT_EQ(
      command_error_text(e),
      R"({"kind":"NothingExecutable","ledger":{"bytes":0,"entries":[],"files":0,)"
      R"("groups":0,"included_groups":0,"marked_groups_total":0,"per_reason":)"
      R"({"dismissed":0,"member_unverifiable":0,"no_explicit_survivor":0,"not_promoted":0,)"
      R"("outside_library":0,"pinned_removal":0,"protected_removal":0,"series_leave_one":0}},)"
      R"("message":"m"})");
}

TEST(CommandErrorTest, MessagesUseStandardEscapingAndRawUtf8) {
  const CommandError e(
      ce::ExecutionFailed{"a \"q\" \\ b\nc\td\x01 \xC3\xA9t\xC3\xA9 \xE2\x80\x94"});
  EXPECT_EQ(command_error_text(e),
            "{\"kind\":\"ExecutionFailed\",\"message\":\"a \\\"q\\\" \\\\ b\\nc\\td\\u0001 "
            "\xC3\xA9t\xC3\xA9 \xE2\x80\x94\"}");
  // A lower layer's text with bytes that are not UTF-8 (a path) is written, not thrown on.
  const CommandError bad(ce::PlanRefused{"cannot open /photos/\xFF.jpg"});
  // The stray 0xFF is written as EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(command_error_text(bad),
            "{\"kind\":\"PlanRefused\",\"message\":\"cannot open /photos/\xEF\xBF\xBD.jpg\"}");
}

}  // namespace
}  // namespace quendry
