// The member and group records the page receives.
#include "app/review/member_dto.h"

#include <gtest/gtest.h>

#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

using testing::group;
using testing::member;

// A capture of -1,500,000,000 gives -1 capture seconds, where flooring would give -2; a missing
// capture gives no seconds at all.
TEST(MemberDto, FieldsOneToOneAndCaptureSecondsTruncateTowardZero) {
  ReviewMember m = member(7, "/mock-library/a/x.jpg", -1'500'000'000, 42);
  m.mark = Mark::Remove;
  m.mark_origin = MarkOrigin::Rule;
  m.keep_reason = "rule: marked remove; kept item #1 (largest)";
  m.verified = false;
  m.unverified_reason = "no byte-identical partner";
  m.width = 640;
  // The role handed in is copied into the record unchanged.
  const MemberFolderRole role{FolderRole::Preferred, 3, "/mock-library/a", 2};
  const MemberDto dto = member_dto_of(m, role);
  EXPECT_EQ(
      dto, (MemberDto{7, "/mock-library/a/x.jpg", 42, 1'700'000'000, Mark::Remove, MarkOrigin::Rule,
                      false, role, "rule: marked remove; kept item #1 (largest)", true, false,
                      "no byte-identical partner", 640, std::nullopt, -1}));
  m.captured_ns.reset();
  EXPECT_EQ(member_dto_of(m, std::nullopt).captured_unix, std::nullopt);
}

// Only item 2 lies under the NeverAutoMark folder, so item 1 gets no role; the edge record
// reorders fields, putting the tier before the value 9.
TEST(MemberDto, GroupDetailCarriesRolesAndEdgesInOrder) {
  FolderRoleTable roles = demo_folder_role_table();
  std::vector<GroupRow> groups{
      group(0, {member(1, "/mock-library/a/1.jpg"), member(2, "/mock-library/b/2.jpg")})};
  groups[0].edges.push_back(ReviewEdge{1, 2, 9, PerceptualTier::LooksSimilar, "90"});
  groups[0].promoted = true;
  ASSERT_TRUE(
      add_folder_role_impl(roles, groups, "", "/mock-library/b", FolderRole::NeverAutoMark));
  const GroupDetailDto d = group_detail_of(roles, groups[0]);
  EXPECT_TRUE(d.promoted);
  ASSERT_EQ(d.members.size(), 2u);
  EXPECT_EQ(d.members[0].folder_role, std::nullopt);
  EXPECT_EQ(d.members[1].folder_role,
            (MemberFolderRole{FolderRole::NeverAutoMark, 1, "/mock-library/b", 0}));
  ASSERT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(d.edges[0], (EdgeDto{1, 2, PerceptualTier::LooksSimilar, 9, "90"}));
}

}  // namespace
}  // namespace quendry::review
