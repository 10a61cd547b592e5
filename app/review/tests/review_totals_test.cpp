// Running totals over sizes near the top of 64 bits: the accounting's byte sums saturate and the
// decision summary's wrap, in the walks; a group's share taken out again gives the walk's answer.
#include "app/review/review_totals.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/review/removals.h"
#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

using testing::group;
using testing::member;

constexpr uint64_t kHalf = uint64_t{1} << 63;

ReviewMember sized(uint64_t id, uint64_t size, std::optional<Mark> mark) {
  ReviewMember r = member(id, "/big/" + std::to_string(id) + ".jpg", std::nullopt, size);
  r.mark = mark;
  return r;
}

TEST(ReviewTotals, SumsPastSixtyFourBitsComeBackWhenAShareGoesOut) {
  // Two promoted groups whose removals together pass 2^64 bytes; the second's removal is cleared
  // and put back, and the answers follow the walk each time.
  std::vector<GroupRow> groups{
      group(0, {sized(1, 1, Mark::Keep), sized(2, kHalf + 5, Mark::Remove)}),
      group(1, {sized(3, 1, Mark::Keep), sized(4, kHalf + 7, Mark::Remove)}),
  };
  for (auto& g : groups) g.promoted = true;
  const FolderRoleTable roles;
  ReviewTotals totals;
  auto check = [&](const char* when) {
    EXPECT_EQ(totals.report_accounting(groups, roles, 3), report_accounting_impl(groups, roles, 3))
        << when;
    EXPECT_EQ(totals.decision_summary(groups, 3), decision_summary_impl(groups, 3)) << when;
  };
  check("first read");
  EXPECT_EQ(totals.report_accounting(groups, roles, 0).reclaimable_bytes,
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(totals.decision_summary(groups, 0).removal_bytes, uint64_t{12});

  groups[1].members[1].mark.reset();
  totals.group_changed(groups, 1, roles);
  check("a removal cleared");
  EXPECT_EQ(totals.report_accounting(groups, roles, 0).reclaimable_bytes, kHalf + 5);

  groups[1].members[1].mark = Mark::Remove;
  totals.group_changed(groups, 1, roles);
  check("put back");

  groups[0].dismissed = true;
  totals.group_changed(groups, 0, roles);
  check("a group dismissed");
}

}  // namespace
}  // namespace quendry::review
