// Plan and run replies: the preview with its ledger, the run, copy and recovery reports.
#include "app/records/plan_records.h"

#include <gtest/gtest.h>

#include <string>

#include "app/records/json_write.h"

namespace quendry {
namespace {

// The ledger as a default SkipLedgerDto writes it: no entries, every counter zero, and per_reason
// still lists all eight reasons in SkipReason's declaration order with zero counts.
constexpr const char* kEmptyLedger =
    R"({"entries":[],"groups":0,"files":0,"bytes":0,"per_reason":{"not_promoted":0,)"
    R"("member_unverifiable":0,"dismissed":0,"protected_removal":0,"no_explicit_survivor":0,)"
    R"("series_leave_one":0,"pinned_removal":0,"outside_library":0},"included_groups":0,)"
    R"("marked_groups_total":0})";

// A full-review plan with nothing skipped still writes "skipped" as the whole zeroed ledger
// object, never null or left out, between total_bytes and unlisted_trash_folders.
TEST(PlanRecordsTest, FullPlanCarriesAnEmptyLedgerObject) {
  PlanPreview p;
  p.digest = std::string(64, 'a');
  p.plan_scope = PlanScope::FullReview;
  // Group fields in written order: string group id, tier, survivor path, survivor reason, then
  // removals of path, size and decision.
  p.groups = {
      {"1:2:g0", "verified", "/k.jpg", "oldest", {{"/r.jpg", 10, "human"}, {"/s.jpg", 5, "auto"}}}};
  // The totals are set by hand to agree with the group: two removals, 10 + 5 = 15 bytes.
  p.total_removals = 2;
  p.total_bytes = 15;
  // Each unlisted trash folder is written as an object of its folder path and its removal count.
  p.unlisted_trash_folders = {{"/media/DISK/users/ann/.Trash-0", 2}};
  EXPECT_EQ(reply_text(p),
            R"({"digest":")" + std::string(64, 'a') +
                R"(","plan_scope":"full_review","groups":[{"group_id":"1:2:g0","tier":"verified",)"
                R"("survivor_path":"/k.jpg","survivor_reason":"oldest","removals":[)"
                R"({"path":"/r.jpg","size_bytes":10,"decision":"human"},)"
                R"({"path":"/s.jpg","size_bytes":5,"decision":"auto"}]}],"total_removals":2,)"
                R"("total_bytes":15,"skipped":)" +
                kEmptyLedger +
                R"(,"unlisted_trash_folders":[{"folder":"/media/DISK/users/ann/.Trash-0",)"
                R"("removals":2}]})");
}

// Ledger totals come from add(). The eight entries carry 1, 2, 4, … 128 bytes (255 in all), and
// the extra entry adds 1000, giving 1255. Files are 8 × 1 + 2 = 10, and groups are 9 entries.
TEST(PlanRecordsTest, LedgerCountsEveryReasonInDeclarationOrder) {
  SkipLedgerDto ledger;
  // One entry per reason, in declaration order, each with a distinct size.
  for (std::uint64_t i = 0; i < wire_names<SkipReason>().size(); ++i) {
    // Entry fields in order: numeric group id, reason, files, bytes.
    ledger.add({i, static_cast<SkipReason>(i), 1, 1ull << i});
  }
  // A second Dismissed entry with two files. per_reason counts entries, not files, so "dismissed"
  // becomes 2 rather than 3.
  ledger.add({8, SkipReason::Dismissed, 2, 1000});
  // Set after the adds and written as set. They differ from the 9 entries, which shows they are
  // separate from the entry count.
  ledger.included_groups = 3;
  ledger.marked_groups_total = 12;
  PlanPreview p;
  p.digest = "d";
  p.plan_scope = PlanScope::ExecutableSubset;
  p.skipped = ledger;
  const std::string text = reply_text(p);
  // Only the part before "skipped" is compared here: an empty groups array and zero totals, with
  // the subset scope written by its lower-case name.
  EXPECT_EQ(text.substr(0, text.find(R"(,"skipped")")),
            R"({"digest":"d","plan_scope":"executable_subset","groups":[],"total_removals":0,)"
            R"("total_bytes":0)");
  // The search text `"groups":9,` matches only the ledger's counter, since the plan's own key is
  // followed by "[".
  EXPECT_EQ(text.substr(text.find(R"("groups":9,)")),
            R"("groups":9,"files":10,"bytes":1255,"per_reason":{"not_promoted":1,)"
            R"("member_unverifiable":1,"dismissed":2,"protected_removal":1,)"
            R"("no_explicit_survivor":1,"series_leave_one":1,"pinned_removal":1,)"
            R"("outside_library":1},"included_groups":3,"marked_groups_total":12},)"
            R"("unlisted_trash_folders":[]})");
  // Entries keep review order, each with its reason's lower-case name and a numeric group id.
  const char* reasons[] = {"not_promoted",      "member_unverifiable",  "dismissed",
                           "protected_removal", "no_explicit_survivor", "series_leave_one",
                           "pinned_removal",    "outside_library"};
  // Ledger group ids are written as numbers, unlike the plan's quoted ids such as "1:2:g0".
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::string entry = R"({"group_id":)" + std::to_string(i) + R"(,"reason":")" +
                              reasons[i] + R"(","files":1,"bytes":)" + std::to_string(1ull << i) +
                              "}";
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }
  // The closing "]" right after this entry shows that the entry added last is written last.
  EXPECT_NE(text.find(R"({"group_id":8,"reason":"dismissed","files":2,"bytes":1000}])"),
            std::string::npos);
}

// A default report writes an empty items array, zero counts and cancelled false.
TEST(PlanRecordsTest, RunReportWithAndWithoutItems) {
  EXPECT_EQ(reply_text(RunReportDto{}),
            R"({"items":[],"trashed":0,"skipped":0,"failed":0,"cancelled":false})");
  RunReportDto r;
  // Item fields: group id, path, outcome, detail, changed_since_review, unlisted trash folder. The
  // second item omits the folder, which is then written as "" rather than null.
  r.items = {{"1:1:g0", "/a.jpg", "trashed", "moved to trash", false, "/srv/p/.Trash-0"},
             {"1:1:g0", "/b.jpg", "skipped", "modification time changed since review", true}};
  r.trashed = 1;
  r.skipped = 1;
  r.cancelled = true;
  EXPECT_EQ(reply_text(r),
            R"({"items":[{"group_id":"1:1:g0","path":"/a.jpg","outcome":"trashed",)"
            R"("detail":"moved to trash","changed_since_review":false,)"
            R"("unlisted_trash_folder":"/srv/p/.Trash-0"},)"
            R"({"group_id":"1:1:g0","path":"/b.jpg","outcome":"skipped",)"
            R"("detail":"modification time changed since review","changed_since_review":true,)"
            R"("unlisted_trash_folder":""}],)"
            R"("trashed":1,"skipped":1,"failed":0,"cancelled":true})");
}

// A copy result's destination and reason are optionals written as null when absent. "failed", left
// at its default, is written as 0.
TEST(PlanRecordsTest, CopyResultsNullTheFieldTheirOutcomeLacks) {
  CopyReportDto c;
  c.destination = "/mnt/backup";
  c.copied = 1;
  c.skipped = 1;
  c.results = {{"/a.jpg", "copied", "/mnt/backup/a.jpg", std::nullopt},
               {"/b.jpg", "skipped", std::nullopt, "exists"}};
  EXPECT_EQ(reply_text(c),
            R"({"destination":"/mnt/backup","copied":1,"skipped":1,"failed":0,"results":[)"
            R"({"source":"/a.jpg","outcome":"copied","destination":"/mnt/backup/a.jpg",)"
            R"("reason":null},{"source":"/b.jpg","outcome":"skipped","destination":null,)"
            R"("reason":"exists"}]})");
}

// A default recovery report writes indeterminate 0 and every one of its eight lists as an empty
// array.
TEST(PlanRecordsTest, RecoveryReportForms) {
  EXPECT_EQ(reply_text(RecoveryReport{}),
            R"({"items":[],"indeterminate":0,"interrupted_copies":[],"unresolved":[],)"
            R"("in_trash":[],"resolved":[],"left_trash":[],"out_of_reach":[],"stopped_runs":[]})");
  RecoveryReport r;
  // The optional new_name is null for the first item and a string for the second.
  r.items = {
      {"run-5", "1:1:g0", "/a.jpg", "Pending", "Trashed", "found in trash"},
      {"run-5", "1:1:g0", "/g.jpg", "Trashing", "Skipped", "named beside", "/g (recovered).jpg"}};
  r.indeterminate = 2;
  // The interrupted copy's omitted detail is written as "".
  r.interrupted_copies = {{"/a.jpg", "/mnt/a.jpg"}};
  r.unresolved = {{"/b.jpg", "gone"}, {"/c.jpg", "changed"}};
  // in_trash, left_trash and out_of_reach share one shape ending in unlisted_trash_folder, which
  // is "" when omitted. resolved instead has "by" before its detail.
  r.in_trash = {{"run-5", "g0", "/d.jpg", "moved", "/srv/p/.Trash-0"}};
  r.resolved = {{"run-4", "g1", "/e.jpg", "person", "checked"}};
  r.left_trash = {{"run-5", "g0", "/f.jpg", "moved"}};
  r.out_of_reach = {{"run-6", "g2", "/h.jpg", "beyond /mnt/b"}};
  // The stopped run's four counts are given, and result_shown, not given, is written false.
  r.stopped_runs = {{"run-5", 2, 1, 0, 3}};
  EXPECT_EQ(
      reply_text(r),
      R"({"items":[{"run_id":"run-5","group_id":"1:1:g0","path":"/a.jpg","was":"Pending",)"
      R"("now":"Trashed","detail":"found in trash","new_name":null},)"
      R"({"run_id":"run-5","group_id":"1:1:g0","path":"/g.jpg","was":"Trashing",)"
      R"("now":"Skipped","detail":"named beside","new_name":"/g (recovered).jpg"}],)"
      R"("indeterminate":2,)"
      R"("interrupted_copies":[{"source":"/a.jpg","destination":"/mnt/a.jpg","detail":""}],)"
      R"("unresolved":[{"path":"/b.jpg","reason":"gone"},{"path":"/c.jpg","reason":"changed"}],)"
      R"("in_trash":[{"run_id":"run-5","group_id":"g0","path":"/d.jpg","detail":"moved",)"
      R"("unlisted_trash_folder":"/srv/p/.Trash-0"}],)"
      R"("resolved":[{"run_id":"run-4","group_id":"g1","path":"/e.jpg","by":"person",)"
      R"("detail":"checked"}],)"
      R"("left_trash":[{"run_id":"run-5","group_id":"g0","path":"/f.jpg","detail":"moved",)"
      R"("unlisted_trash_folder":""}],)"
      R"("out_of_reach":[{"run_id":"run-6","group_id":"g2","path":"/h.jpg",)"
      R"("detail":"beyond /mnt/b","unlisted_trash_folder":""}],)"
      R"("stopped_runs":[{"run_id":"run-5","trashed":2,"skipped":1,"failed":0,)"
      R"("indeterminate":3,"result_shown":false}]})");
}

TEST(PlanRecordsTest, PromoteAllSummaryOrder) {
  // The values 1 to 8 make each field's position visible: aggregate order is written order.
  EXPECT_EQ(reply_text(PromoteAllSummary{1, 2, 3, 4, 5, 6, 7, 8}),
            R"({"groups_promoted":1,"groups_verified":2,"members_verified":3,)"
            R"("members_unverified":4,"groups_promoted_before":5,"members_unreadable":6,)"
            R"("members_unreadable_before":7,"groups_dismissed":8})");
}

}  // namespace
}  // namespace quendry
