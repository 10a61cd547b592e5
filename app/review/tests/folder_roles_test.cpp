// Folder roles over real temporary folders and over the demo library's texts.
#include "app/review/folder_roles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/review/testing/fixtures.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::review {
namespace {

namespace ce = command_error;
using testing::group;
using testing::member;
using TempDir = quendry::testing::Scratch;

// A library: lib/A/B, lib/file.txt, lib/link -> outside, and the sibling "lib2".
struct Library {
  // Declared first because the three paths below are initialized from it in member order;
  // declaring it after them would call it before it is constructed.
  TempDir tmp;
  // "lib2" begins with the same text as "lib", so a plain prefix check would take it as inside the
  // library; the cases below expect it refused.
  std::string root = tmp.mkdir("lib");
  std::string outside = tmp.mkdir("outside");
  std::string sibling = tmp.mkdir("lib2");
  Library() {
    tmp.mkdir("lib/A/B");
    tmp.file("lib/file.txt");
    // The link sits inside the library but points at "outside", so only resolving it, not reading
    // its text, shows that it leaves the library.
    std::filesystem::create_directory_symlink(outside, tmp.sub("lib/link"));
  }
};

// Every refused case is tried with two kinds against a table that already holds one role. The
// table must compare equal before and after, so a refusal leaves no partial change.
TEST(FolderRoles, AddRefusesEverythingOutsideOrNotADirectoryWithExactTexts) {
  Library lib;
  FolderRoleTable table;
  std::vector<GroupRow> groups;
  // This first role gets id 1, which the duplicate cases expect in RoleDuplicate{1} for "A",
  // "A/B/../" and "//A".
  ASSERT_TRUE(
      add_folder_role_impl(table, groups, lib.root, lib.root + "/A", FolderRole::Protected));
  // A relative folder is taken inside the library, not where the program runs.
  auto relative = add_folder_role_impl(table, groups, lib.root, "A/B", FolderRole::Preferred);
  ASSERT_TRUE(relative);
  // The relative "A/B" is joined to the root before it is resolved, so the role shows the full
  // path.
  EXPECT_EQ(relative->display_path, lib.root + "/A/B");
  struct Case {
    std::string root;
    std::string target;
    CommandError expected;
  } cases[] = {
      // Already resolved: the path is named once.
      {lib.root, lib.sibling,
       ce::RoleOutsideLibrary{lib.sibling + " is outside the library root " + lib.root}},
      // Resolved to another text: both are named.
      {lib.root, lib.root + "/../lib2/",
       ce::RoleOutsideLibrary{lib.root + "/../lib2/ resolves to " + lib.sibling +
                              ", which is outside the library root " + lib.root}},
      {lib.root, lib.root + "/link",
       ce::RoleOutsideLibrary{lib.root + "/link resolves to " + lib.outside +
                              ", which is outside the library root " + lib.root}},
      {lib.root, lib.root + "/missing",
       ce::RoleNotADirectory{"cannot resolve " + lib.root +
                             "/missing — the role target must be an existing directory inside the "
                             "library: No such file or directory (os error 2)"}},
      {lib.root, lib.root + "/file.txt",
       ce::RoleNotADirectory{lib.root + "/file.txt is not a directory"}},
      {lib.root, "missing",
       ce::RoleNotADirectory{"cannot resolve missing — the role target must be an existing "
                             "directory inside the library: No such file or directory (os error "
                             "2)"}},
      {lib.root, "../lib2",
       ce::RoleOutsideLibrary{"../lib2 resolves to " + lib.sibling +
                              ", which is outside the library root " + lib.root}},
      {lib.root, "file.txt", ce::RoleNotADirectory{lib.root + "/file.txt is not a directory"}},
      {lib.root, "A", ce::RoleDuplicate{1}},
      {lib.root, lib.root + "/A/B/../", ce::RoleDuplicate{1}},
      {lib.root, lib.root + "//A", ce::RoleDuplicate{1}},
      {lib.tmp.sub("gone"), lib.root,
       ce::RoleOutsideLibrary{"cannot resolve the current library root " + lib.tmp.sub("gone") +
                              ": No such file or directory (os error 2)"}},
  };
  for (const Case& c : cases) {
    // The duplicate cases name role 1 for both kinds, so a second role on the same folder is
    // refused whatever its kind.
    for (FolderRole kind : {FolderRole::Protected, FolderRole::NeverAutoMark}) {
      // A copy taken before each attempt, so the check after it can compare the whole table.
      const FolderRoleTable before = table;
      auto r = add_folder_role_impl(table, groups, c.root, c.target, kind);
      ASSERT_FALSE(r) << c.target;
      EXPECT_EQ(r.error(), c.expected) << c.target;
      EXPECT_EQ(table, before) << c.target;
    }
  }
}

TEST(FolderRoles, RootItselfAcceptedIdsNeverReusedAndRanksLeaveGaps) {
  Library lib;
  FolderRoleTable table;
  std::vector<GroupRow> groups;
  // The first role takes id 1 and, as the first Preferred one, rank 0.
  auto first = add_folder_role_impl(table, groups, lib.root, lib.root, FolderRole::Preferred);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), (FolderRoleDto{1, FolderRole::Preferred, lib.root, 0}));
  auto second =
      add_folder_role_impl(table, groups, lib.root, lib.root + "/A", FolderRole::Preferred);
  ASSERT_TRUE(second);
  // A new Preferred role ranks one past the highest Preferred rank so far, so here 0 is followed
  // by 1.
  EXPECT_EQ(second->rank, 1u);
  auto protect =
      add_folder_role_impl(table, groups, lib.root, lib.root + "/A/B", FolderRole::Protected);
  ASSERT_TRUE(protect);
  // The Protected role gets rank 0 although Preferred ranks 0 and 1 are in use, so ranks advance
  // only for Preferred roles.
  EXPECT_EQ(protect->rank, 0u);
  EXPECT_EQ(table.role_revision, 3u);

  ASSERT_TRUE(set_preferred_rank_impl(table, 1, 7));
  ASSERT_TRUE(remove_folder_role_impl(table, 2));
  EXPECT_EQ(remove_folder_role_impl(table, 2).error(), CommandError(ce::RoleNotFound{2}));
  EXPECT_EQ(set_preferred_rank_impl(table, 9, 1).error(), CommandError(ce::RoleNotFound{9}));
  // The two failed calls leave the revision alone: 3 adds, plus one rank change and one removal,
  // give 5.
  EXPECT_EQ(table.role_revision, 5u);
  // The removed folder can be given a role again, under a fresh id, ranked above rank 7.
  auto again =
      add_folder_role_impl(table, groups, lib.root, lib.root + "/A", FolderRole::Preferred);
  ASSERT_TRUE(again);
  // Ids 1 to 3 were handed out and id 2 was removed, yet the next id is 4.
  EXPECT_EQ(again->role_id, 4u);
  // The highest remaining rank is role 1's 7, so the new role takes 7 + 1 = 8.
  EXPECT_EQ(again->rank, 8u);
  // A rank at the 32-bit limit does not wrap the next one to the strongest rank 0.
  ASSERT_TRUE(set_preferred_rank_impl(table, 4, UINT32_MAX));
  auto top =
      add_folder_role_impl(table, groups, lib.root, lib.root + "/link/..", FolderRole::Preferred);
  ASSERT_FALSE(top);  // resolves outside through the link
  auto last =
      add_folder_role_impl(table, groups, lib.root, lib.tmp.mkdir("lib/C"), FolderRole::Preferred);
  ASSERT_TRUE(last);
  // Role 4 already holds UINT32_MAX, so the next rank stays there and two roles share it.
  EXPECT_EQ(last->rank, UINT32_MAX);
}

TEST(FolderRoles, GoverningRoleByKindThenDepthThenRank) {
  // Arguments come as id, path, kind, rank, while FolderRoleEntry takes path, id, rank, kind.
  auto e = [](uint64_t id, const char* path, FolderRole kind, uint32_t rank = 0) {
    return FolderRoleEntry{path, id, rank, kind};
  };
  using R = std::optional<EffectiveRole>;
  struct Case {
    std::vector<FolderRoleEntry> roles;
    R expected;
  } cases[] = {
      {{e(1, "/Lib/A", FolderRole::Preferred), e(2, "/Lib", FolderRole::Protected)},
       EffectiveRole{2, 0, FolderRole::Protected}},
      {{e(1, "/Lib/A", FolderRole::Preferred, 1), e(2, "/Lib", FolderRole::Preferred, 0)},
       EffectiveRole{2, 0, FolderRole::Preferred}},
      {{e(1, "/Lib", FolderRole::Preferred, 3), e(2, "/Lib/A", FolderRole::Preferred, 3)},
       EffectiveRole{2, 3, FolderRole::Preferred}},
      {{e(1, "/Lib", FolderRole::Protected), e(2, "/Lib/A/B", FolderRole::Protected)},
       EffectiveRole{2, 0, FolderRole::Protected}},
      {{e(1, "/Lib/A", FolderRole::NeverAutoMark), e(2, "/Lib/A/B", FolderRole::Preferred)},
       EffectiveRole{1, 0, FolderRole::NeverAutoMark}},
      {{e(1, "/Lib/A/B/C", FolderRole::Protected), e(2, "/Lib/AB", FolderRole::Protected)},
       std::nullopt},
      {{}, std::nullopt},
  };
  // Each case asks for /Lib/A/B. A Protected or NeverAutoMark role above beats a deeper Preferred
  // one. Between Preferred roles the lower rank wins over depth, and depth decides only when ranks
  // tie. Between two Protected roles the deeper one wins. A role below the path, or one on
  // "/Lib/AB", which only shares text with "/Lib/A", never governs.
  for (const Case& c : cases) EXPECT_EQ(lookup_effective_role(c.roles, "/Lib/A/B"), c.expected);
}

TEST(FolderRoles, DemoRootIsJudgedOnTextsOnly) {
  FolderRoleTable table = demo_folder_role_table();
  std::vector<GroupRow> groups{
      group(0, {member(1, "/mock-library/2019/a.jpg"), member(2, "/mock-library/2020/b.jpg")})};
  auto ok = add_folder_role_impl(table, groups, "mock://anything", "/mock-library/2019",
                                 FolderRole::Protected);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->display_path, "/mock-library/2019");
  // "/mock-library2" only shares a prefix with the root. A relative text is refused here rather
  // than joined to the root as for a real library.
  for (const char* target : {"/elsewhere", "/mock-library2", "mock-library/2019"}) {
    auto r = add_folder_role_impl(table, groups, "", target, FolderRole::Preferred);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CommandError(ce::RoleOutsideLibrary{
                             std::string(target) +
                             " is outside the library root /mock-library (demo library)"}));
  }
  // Member 0 of group 0 lies in /mock-library/2019, so it takes the new Protected role with id 1;
  // member 1 in /mock-library/2020 has no role.
  EXPECT_EQ(member_folder_role(table, 0, 0),
            (MemberFolderRole{FolderRole::Protected, 1, "/mock-library/2019", 0}));
  EXPECT_EQ(member_folder_role(table, 0, 1), std::nullopt);
}

TEST(FolderRoles, AddingProtectedClearsExactlyTheRemovalsUnderIt) {
  Library lib;
  lib.tmp.mkdir("lib/C");
  std::vector<GroupRow> groups{
      group(0, {member(1, lib.root + "/A/x.jpg"), member(2, lib.root + "/A/B/y.jpg"),
                member(3, lib.root + "/C/z.jpg")}),
      group(1, {member(4, lib.root + "/A/w.jpg"), member(5, lib.root + "/C/v.jpg")})};
  // Member 0 is marked by hand and member 1 by a rule. Both lie under /A and must lose their mark,
  // origin and reason alike.
  groups[0].members[0].mark = Mark::Remove;
  groups[0].members[0].mark_origin = MarkOrigin::Hand;
  groups[0].members[0].keep_reason = "user: marked remove";
  groups[0].members[1].mark = Mark::Remove;
  groups[0].members[1].mark_origin = MarkOrigin::Rule;
  groups[0].members[1].keep_reason = "kept: largest";
  // Member 2 lies in /C, outside the protected folder, so its Remove mark stays.
  groups[0].members[2].mark = Mark::Remove;
  groups[1].members[0].mark = Mark::Remove;  // a dismissed group is cleared too
  groups[1].members[0].auto_marked = true;
  groups[1].dismissed = true;
  // A Keep mark outside /A also stays.
  groups[1].members[1].mark = Mark::Keep;

  FolderRoleTable table;
  ASSERT_TRUE(
      add_folder_role_impl(table, groups, lib.root, lib.root + "/A", FolderRole::Protected));
  // The expected rows are copied after the add, and the clear below still finds three removals, so
  // adding the role does not change any mark by itself.
  std::vector<GroupRow> expected = groups;
  for (ReviewMember* m :
       {&expected[0].members[0], &expected[0].members[1], &expected[1].members[0]}) {
    m->mark.reset();
    m->mark_origin.reset();
    m->keep_reason.reset();
    m->auto_marked = false;
  }
  // Returns how many members it cleared; a second pass finds none left.
  EXPECT_EQ(clear_protected_removals(groups, table), 3u);
  EXPECT_EQ(groups, expected);
  EXPECT_EQ(clear_protected_removals(groups, table), 0u);

  auto rows = list_folder_roles_impl(table, groups);
  ASSERT_EQ(rows.size(), 1u);
  // One row for the single role, with the path and kind as added.
  EXPECT_EQ(rows[0], (FolderRoleRowDto{1, FolderRole::Protected, lib.root + "/A", 0, 3, 2}));
}

TEST(FolderRoles, MemberFoldersAreResolvedOnceAndKeptWhenTheyVanishOrMove) {
  Library lib;
  // Members 2, 3 and 5 share this folder, which is renamed later.
  lib.tmp.mkdir("lib/A/moving");
  std::vector<GroupRow> groups{
      group(0, {member(1, lib.root + "/A/gone/x.jpg"),  // never existed on disk
                member(2, lib.root + "/A/moving/y.jpg"), member(3, lib.root + "/A/moving/z.jpg"),
                member(4, lib.root + "/link/q.jpg")}),  // resolved through the link
      group(1, {member(5, lib.root + "/A/moving/w.jpg"), member(6, lib.root + "/A\\B/v.jpg")})};
  // Made after the groups are built but before the add, so it exists when member folders are
  // resolved.
  lib.tmp.mkdir("lib/A\\B");  // a real folder whose name holds a backslash, beside A
  FolderRoleTable table;
  ASSERT_TRUE(
      add_folder_role_impl(table, groups, lib.root, lib.root + "/A", FolderRole::Protected));
  // The add fills the member-folder cache.
  ASSERT_TRUE(table.member_folders);
  // Four distinct folder texts for six members, each resolved once.
  EXPECT_EQ(table.member_folders->folders.size(), 4u);
  // A folder that cannot be resolved keeps its text as written.
  EXPECT_EQ(member_folder_path(table, 0, 0), lib.root + "/A/gone");
  // A folder reached through the link is stored as the link's target.
  EXPECT_EQ(member_folder_path(table, 0, 3), lib.outside);
  EXPECT_EQ(member_folder_path(table, 1, 1), lib.root + "/A\\B");

  // The cache is not rebuilt after the move, so members keep /A/moving as it was first resolved.
  std::filesystem::rename(lib.root + "/A/moving", lib.root + "/moved");
  ASSERT_TRUE(add_folder_role_impl(table, groups, lib.root, lib.root + "/moved",
                                   FolderRole::NeverAutoMark));
  auto kinds = member_effective_roles(table, groups[0]);
  ASSERT_EQ(kinds.size(), 4u);
  EXPECT_EQ(kinds[0],
            (EffectiveRole{1, 0, FolderRole::Protected}));  // unresolvable, still protected
  EXPECT_EQ(kinds[1], (EffectiveRole{1, 0, FolderRole::Protected}));  // folder as first resolved
  // Member 4's folder resolved to "outside", which no role covers.
  EXPECT_EQ(kinds[3], std::nullopt);
  EXPECT_EQ(member_effective_role(table, 1, 1), std::nullopt);  // "A\B" is not inside "A"
  EXPECT_EQ(member_effective_role(table, 2, 0), std::nullopt);  // no such group
  EXPECT_EQ(member_effective_role(table, 1, 9), std::nullopt);  // no such member
}

}  // namespace
}  // namespace quendry::review
