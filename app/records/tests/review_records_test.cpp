// Review replies: members in declaration order, absent optionals as null, lists as arrays,
// enumerations by their written names, the fixed escaping.
#include "app/records/review_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/records/json_write.h"

namespace quendry {
namespace {

// Sets only the four fields every member needs, leaving each optional empty and each flag false.
MemberDto unmarked_member() {
  MemberDto m;
  m.item_id = 1;
  m.path = "/photos/a.jpg";
  m.size_bytes = 1000;
  m.mtime_unix = 1700000000;
  return m;
}

// The JSON unmarked_member() writes, reused as the member part of larger replies below.
constexpr const char* kUnmarkedMember =
    R"({"item_id":1,"path":"/photos/a.jpg","size_bytes":1000,"mtime_unix":1700000000,)"
    R"("mark":null,"mark_origin":null,"pinned":false,"folder_role":null,"keep_reason":null,)"
    R"("has_file_id":false,"verified":null,"unverified_reason":null,"width":null,)"
    R"("height":null,"captured_unix":null})";

TEST(ReviewRecordsTest, UnmarkedMemberWritesEveryOptionalAsNull) {
  EXPECT_EQ(reply_text(unmarked_member()), kUnmarkedMember);
}

TEST(ReviewRecordsTest, FullyFilledMemberWritesEveryField) {
  MemberDto m = unmarked_member();
  // The largest 64-bit value must come out as all twenty digits, so the writer keeps the integer
  // exact.
  m.item_id = 18446744073709551615ULL;
  m.mtime_unix = std::numeric_limits<std::int64_t>::min();
  m.mark = Mark::Remove;
  // Enumerations are written through their WireNames tables, here "Remove" and "Rule".
  m.mark_origin = MarkOrigin::Rule;
  m.pinned = true;
  // The folder role is a nested object, and a Preferred role adds its rank.
  m.folder_role = MemberFolderRole{FolderRole::Preferred, 3, "/photos/best", 2};
  m.keep_reason = "newest";
  m.has_file_id = true;
  // An optional bool that holds false is written false, not null.
  m.verified = false;
  m.unverified_reason = "no stable id";
  // Zero is a present value and is written as 0, not as null.
  m.width = 4294967295u;
  m.height = 0;
  m.captured_unix = captured_unix_of(-1'500'000'000);  // -1.5 s truncates toward zero
  EXPECT_EQ(reply_text(m),
            R"({"item_id":18446744073709551615,"path":"/photos/a.jpg","size_bytes":1000,)"
            R"("mtime_unix":-9223372036854775808,"mark":"Remove","mark_origin":"Rule",)"
            R"("pinned":true,"folder_role":{"kind":"Preferred","role_id":3,)"
            R"("display_path":"/photos/best","rank":2},"keep_reason":"newest",)"
            R"("has_file_id":true,"verified":false,"unverified_reason":"no stable id",)"
            R"("width":4294967295,"height":0,"captured_unix":-1})");
}

// A Keep mark with no origin writes mark_origin as null, while the mark itself is still written.
TEST(ReviewRecordsTest, PromotionMarkHasNullOrigin) {
  MemberDto m = unmarked_member();
  m.mark = Mark::Keep;
  m.verified = true;
  const std::string text = reply_text(m);
  EXPECT_NE(text.find(R"("mark":"Keep","mark_origin":null,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("verified":true,)"), std::string::npos) << text;
}

TEST(ReviewRecordsTest, FolderRoleFormsCarryRankOnlyWhenPreferred) {
  struct Case {
    MemberFolderRole role;
    const char* text;
  };
  // Rank is left out for Protected and NeverAutoMark even when set (9 here), but written for
  // Preferred even when it is 0.
  const Case cases[] = {
      {{FolderRole::Protected, 1, "/p", 9},
       R"({"kind":"Protected","role_id":1,"display_path":"/p"})"},
      {{FolderRole::NeverAutoMark, 2, "/n", 9},
       R"({"kind":"NeverAutoMark","role_id":2,"display_path":"/n"})"},
      {{FolderRole::Preferred, 3, "/b", 0},
       R"({"kind":"Preferred","role_id":3,"display_path":"/b","rank":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_text(c.role), c.text);
}

// captured_unix_of divides nanoseconds by 10^9, truncating toward zero rather than flooring: -1 ns
// gives 0, not -1.
TEST(ReviewRecordsTest, CaptureSecondsTruncateTowardZero) {
  const struct {
    std::int64_t ns;
    std::int64_t seconds;
  } cases[] = {{0, 0},
               {999'999'999, 0},
               {1'000'000'000, 1},
               {-1, 0},
               {-1'500'000'000, -1},
               {-2'000'000'000, -2},
               {std::numeric_limits<std::int64_t>::min(), -9223372036}};
  for (const auto& c : cases) EXPECT_EQ(captured_unix_of(c.ns), c.seconds) << c.ns;
}

TEST(ReviewRecordsTest, GroupDetailWithEdgesAndClampedHamming) {
  GroupDetailDto g;
  g.group_id = 0;
  g.perceptual_tier = PerceptualTier::LooksSimilar;
  g.contract_tier = ContractTier::Verified;
  g.promoted = true;
  g.members = {unmarked_member()};
  // clamp_hamming caps at 65535: 70000 becomes 65535, 65535 stays, and 16 stays 16. The rotation
  // is written as a string.
  g.edges = {EdgeDto{1, 2, PerceptualTier::LooksIdentical, clamp_hamming(70000), "90"},
             EdgeDto{2, 3, PerceptualTier::LooksSimilar, clamp_hamming(65535), "0"}};
  EXPECT_EQ(
      reply_text(g),
      std::string(R"({"group_id":0,"perceptual_tier":"LooksSimilar",)"
                  R"("contract_tier":"Verified","promoted":true,"dismissed":false,"members":[)") +
          kUnmarkedMember +
          R"(],"edges":[{"a_item_id":1,"b_item_id":2,"tier":"LooksIdentical",)"
          R"("hamming":65535,"rotation":"90"},{"a_item_id":2,"b_item_id":3,)"
          R"("tier":"LooksSimilar","hamming":65535,"rotation":"0"}]})");
  EXPECT_EQ(clamp_hamming(16), 16);
}

TEST(ReviewRecordsTest, GroupWithoutEdgesWritesEmptyArrays) {
  GroupDetailDto g;
  g.group_id = 4;
  // contract_tier's default writes "Similar", not ContractTier's first value Verified, so the
  // field carries its own initializer. The empty member and edge lists are arrays.
  EXPECT_EQ(reply_text(g),
            R"({"group_id":4,"perceptual_tier":"LooksIdentical","contract_tier":"Similar",)"
            R"("promoted":false,"dismissed":false,"members":[],"edges":[]})");
}

// A dismissal's answer is the group's detail grown by one member at its end: the page reads it as
// the detail it was, and the cause of a failed save beside it.
TEST(ReviewRecordsTest, ADismissalChangeIsTheDetailWithTheSaveErrorLast) {
  GroupDetailDto g;
  g.group_id = 4;
  g.dismissed = true;
  const std::string detail = R"({"group_id":4,"perceptual_tier":"LooksIdentical",)"
                             R"("contract_tier":"Similar","promoted":false,"dismissed":true,)"
                             R"("members":[],"edges":[])";
  // An absent save error is written as null and a present one as its text, in both cases right
  // after "edges".
  EXPECT_EQ(reply_text(DismissalChangeDto{g, std::nullopt}), detail + R"(,"save_error":null})");
  EXPECT_EQ(reply_text(DismissalChangeDto{g, "the disk holding /s/dismissals is full"}),
            detail + R"(,"save_error":"the disk holding /s/dismissals is full"})");
}

TEST(ReviewRecordsTest, SmallRecordsKeepDeclarationOrder) {
  // An empty optional mark is written null. Both depth counters follow it.
  EXPECT_EQ(reply_text(MarkChangeDto{3, 4, std::nullopt, 7, 0}),
            R"({"group_id":3,"item_id":4,"mark":null,"undo_depth":7,"redo_depth":0})");
  EXPECT_EQ(reply_text(MarkChangeDto{3, 4, Mark::Keep, 0, 1}),
            R"({"group_id":3,"item_id":4,"mark":"Keep","undo_depth":0,"redo_depth":1})");
  EXPECT_EQ(reply_text(DecisionSummary{1, 2, 3, 4, 5}),
            R"({"groups_total":1,"groups_with_marks":2,"removals_marked":3,"removal_bytes":4,)"
            R"("skipped_invalid":5})");
  // Built from two fields only, the summary writes its unsaved list and id list as [] and its
  // rescan count as 0.
  EXPECT_EQ(reply_text(DismissalSummaryDto{2, 1}),
            R"({"active":2,"stale_records":1,"unsaved":[],"dismissed_before_rescan":0,)"
            R"("dismissed_before_rescan_group_ids":[]})");
  // Each unsaved dismissal is written as its group id, its dismissed flag and the cause.
  EXPECT_EQ(reply_text(DismissalSummaryDto{2, 1, {{4, true, "the disk is full"}}, 3, {0, 5, 9}}),
            R"({"active":2,"stale_records":1,"unsaved":[{"group_id":4,"dismissed":true,)"
            R"("cause":"the disk is full"}],"dismissed_before_rescan":3,)"
            R"("dismissed_before_rescan_group_ids":[0,5,9]})");
  EXPECT_EQ(reply_text(GroupViewResultDto{10, 3}), R"({"visible_groups":10,"view_revision":3})");
  // Twelve fields in declaration order, with dry_run, the only bool, eleventh.
  EXPECT_EQ(reply_text(BulkRuleSummary{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, true, 11}),
            R"({"groups_touched":1,"marks_set":2,"groups_skipped_leave_one":3,)"
            R"("groups_skipped_pinned_conflict":4,"groups_skipped_dismissed":5,)"
            R"("groups_skipped_scope":6,"groups_skipped_protected":7,)"
            R"("groups_skipped_missing_dimensions":8,"survivors_pinned_respected":9,)"
            R"("members_spared_series_leave_one":10,"dry_run":true,"auto_premarks_taken":11})");
  // This record names the kind "role", not "kind", and writes rank for a non-Preferred role too.
  EXPECT_EQ(reply_text(FolderRoleDto{5, FolderRole::NeverAutoMark, "/x", 0}),
            R"({"role_id":5,"role":"NeverAutoMark","display_path":"/x","rank":0})");
  // Row lists are written as bare JSON arrays, not wrapped in an object.
  EXPECT_EQ(reply_text(std::vector<FolderRoleRowDto>{{5, FolderRole::Preferred, "/x", 1, 20, 4}}),
            R"([{"role_id":5,"role":"Preferred","display_path":"/x","rank":1,)"
            R"("member_count":20,"group_count":4}])");
  EXPECT_EQ(reply_text(std::vector<FolderRollupRowDto>{{0, "/a", 1, 2, 3}}),
            R"([{"folder_id":0,"display_path":"/a","group_count":1,"member_count":2,"bytes":3}])");
  EXPECT_EQ(reply_text(ReportAccounting{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
            R"({"reclaimable_bytes":1,"reclaimable_files":2,"needs_verification_bytes":3,)"
            R"("needs_verification_files":4,"dismissed_bytes":5,"dismissed_groups":6,)"
            R"("protected_bytes":7,"protected_files":8,"skipped_invalid":9,)"
            R"("plan_ineligible_groups":10})");
}

TEST(ReviewRecordsTest, EmptyListRepliesAreArraysNotNull) {
  EXPECT_EQ(reply_text(std::vector<FolderRoleRowDto>{}), "[]");
  EXPECT_EQ(reply_text(std::vector<FolderRollupRowDto>{}), "[]");
  // Empty lists come out as [], never null, whether top-level or inside an object.
  EXPECT_EQ(reply_text(RemovalsViewDto{0, {}}), R"({"total_rows":0,"rows":[]})");
}

TEST(ReviewRecordsTest, RemovalRowWithNegativeDelta) {
  // total_rows (900) is written as given, independent of the one row sent. The row's delta is
  // signed, here the keeper's 3000 less the row's 5000.
  RemovalsViewDto v{900, {{2, 7, "/a/big.jpg", 5000, -1'000'000'000, "/a/small.jpg", 3000, -2000}}};
  EXPECT_EQ(reply_text(v),
            R"({"total_rows":900,"rows":[{"group_id":2,"item_id":7,"path":"/a/big.jpg",)"
            R"("size_bytes":5000,"mtime_ns":-1000000000,"keeper_path":"/a/small.jpg",)"
            R"("keeper_size_bytes":3000,"delta_bytes":-2000}]})");
}

TEST(ReviewRecordsTest, SeriesMemberIsTheMemberFieldsThenCaptureFields) {
  SeriesListDto list;
  list.algo_version = "series-v1";
  list.window_ns = 2'000'000'000;
  list.min_size = 3;
  list.raw_jpeg_mode = "raw-jpeg-exclude-pair-v1";
  list.stale_records = 1;
  SeriesDto s;
  s.series_key = "k1";
  s.group_id = 2;
  s.lead_item_id = 1;
  s.collapsed = true;
  // A series member is a MemberDto, a capture time in nanoseconds and a signed offset from the
  // lead in milliseconds.
  s.members = {{unmarked_member(), 1'700'000'000'000'000'000, -250}};
  list.series = {s};
  const std::string member(kUnmarkedMember);
  // The member's object is written flat, with its closing brace dropped and the two capture fields
  // appended, not nested. raw_jpeg_excluded, not set, is written 0.
  EXPECT_EQ(reply_text(list),
            R"({"algo_version":"series-v1","window_ns":2000000000,"min_size":3,)"
            R"("raw_jpeg_mode":"raw-jpeg-exclude-pair-v1","series":[{"series_key":"k1",)"
            R"("group_id":2,"lead_item_id":1,"collapsed":true,"raw_jpeg_excluded":0,"members":[)" +
                member.substr(0, member.size() - 1) +
                R"(,"captured_ns":1700000000000000000,"delta_from_lead_ms":-250}]}],)"
                R"("stale_records":1})");
}

TEST(ReviewRecordsTest, TextsEscapeControlsShortOrLowerHexAndKeepUtf8) {
  MemberDto m = unmarked_member();
  m.path = std::string("/p/\"q\"\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9\xF0\x9F\x93\xB7") + '\0';
  m.keep_reason = "/bad/\xC3\x28\xFF";  // not UTF-8: replaced, never thrown on
  const std::string text = reply_text(m);
  EXPECT_NE(text.find("\"path\":\"/p/\\\"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/"
                      "\xC3\xA9\xF0\x9F\x93\xB7\\u0000\""),
            std::string::npos)
      << text;
  // The lone lead byte 0xC3 becomes U+FFFD while the "(" after it is kept. 0xFF becomes a second
  // U+FFFD.
  EXPECT_NE(text.find("\"keep_reason\":\"/bad/\xEF\xBF\xBD(\xEF\xBF\xBD\""), std::string::npos)
      << text;
}

}  // namespace
}  // namespace quendry
