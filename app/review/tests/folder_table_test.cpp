// The folder table against the per-group and per-path rules it caches, on groups whose folders
// repeat, interleave and return in ways a one-walk build could miscount.
#include "app/review/folder_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/review/group_view.h"
#include "app/review/internal/unicode_lower.h"
#include "app/review/testing/fixtures.h"

namespace quendry::review {
namespace {

using testing::group;
using testing::member;

ReviewMember at(uint64_t id, std::string path, uint64_t size = 100) {
  return member(id, std::move(path), std::nullopt, size);
}

// Every cached value recomputed from the groups alone.
void expect_describes(const FolderTable& t, const std::vector<GroupRow>& groups) {
  std::vector<std::string> folders;
  for (const GroupRow& g : groups)
    for (const ReviewMember& m : g.members) folders.emplace_back(parent_folder(m.path));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  EXPECT_EQ(t.folders, folders);
  ASSERT_TRUE(t.describes(groups));

  size_t k = 0;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const GroupRow& g = groups[gi];
    EXPECT_EQ(t.first_member[gi], k);
    EXPECT_EQ(t.total_bytes[gi], total_bytes_of(g)) << "group " << gi;
    EXPECT_EQ(t.largest[gi], largest_of(g)) << "group " << gi;
    EXPECT_EQ(t.folder_count[gi], distinct_folder_count(g)) << "group " << gi;
    for (const ReviewMember& m : g.members) {
      ASSERT_LT(t.member_folder[k], t.folders.size());
      EXPECT_EQ(t.folders[t.member_folder[k]], parent_folder(m.path)) << m.path;
      EXPECT_EQ(t.lowered_path(k), unicode_lower(m.path)) << m.path;
      ++k;
    }
  }
  EXPECT_EQ(t.first_member.back(), k);
  EXPECT_EQ(t.member_folder.size(), k);
}

TEST(FolderTable, CachesWhatEachGroupAndPathSays) {
  std::vector<ReviewMember> many;  // more members than a small group holds, over three folders
  for (uint64_t i = 0; i < 40; ++i)
    many.push_back(at(100 + i, "/big/" + std::string(1, char('a' + i % 3)) + "/p.jpg", i));
  const std::vector<GroupRow> groups{
      // A folder that comes back after another within one group counts once.
      group(0, {at(1, "/A/x.JPG"), at(2, "/B/y.jpg"), at(3, "/A/z.jpg")}),
      // Folders of an earlier group count again in a later one; same text, other case.
      group(1, {at(4, "/B/q.jpg"), at(5, "/a/Q.jpg"), at(6, "/B/r.jpg")}),
      group(2, {}),
      // A backslash inside a name, a file at the root, a bare name, a folder that is a prefix.
      group(3, {at(7, "/Pics\\a.jpg"), at(8, "/x.jpg"), at(9, "photo.jpg"),
                at(10, "/A/x.JPG/deeper.jpg")}),
      // Non-ASCII text goes through the full mapping.
      group(4, {at(11, "/Ünïcode/İMG.jpg"), at(12, "/Ünïcode/Ä.jpg")}),
      group(5, {at(13, "/s/a", std::numeric_limits<uint64_t>::max()), at(14, "/s/b", 2)}),
      group(6, std::move(many)),
      // The previous group's last folder opens this one: it must still be counted here.
      group(7, {at(200, "/big/a/last.jpg"), at(201, "/big/a/more.jpg")}),
  };
  const FolderTable t = build_folder_table(groups);
  expect_describes(t, groups);
  EXPECT_EQ(t.folder_count[0], 2);
  EXPECT_EQ(t.folder_count[1], 2);
  EXPECT_EQ(t.folder_count[6], 3);
  EXPECT_EQ(t.folder_count[7], 1);
  EXPECT_EQ(t.total_bytes[5], std::numeric_limits<uint64_t>::max());
}

TEST(FolderTable, LongPathsOutgrowTheReservedBuffer) {
  std::vector<GroupRow> groups;
  for (uint64_t g = 0; g < 50; ++g)
    groups.push_back(group(g, {at(2 * g + 1, "/" + std::string(300, 'D') + "/one.jpg"),
                               at(2 * g + 2, "/e/" + std::to_string(g) + "/Two.jpg")}));
  expect_describes(build_folder_table(groups), groups);
}

TEST(FolderTable, ABuilderFedGroupByGroupKeepsNoViewOfThem) {
  FolderTableBuilder builder(2, 4);
  std::vector<GroupRow> groups{group(0, {at(1, "/first/a.jpg"), at(2, "/second/b.jpg")}),
                               group(1, {at(3, "/second/c.jpg"), at(4, "/first/d.jpg")})};
  for (const GroupRow& g : groups) {
    GroupRow passing = g;  // gone before the table is taken
    builder.add_group(passing);
  }
  const FolderTable t = std::move(builder).finish();
  expect_describes(t, groups);
}

}  // namespace
}  // namespace quendry::review
