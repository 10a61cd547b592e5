// Paths compared name by name: slashes never make a name, and a longer name is not below a shorter.
#include "engine/platform/path_components.h"

#include <gtest/gtest.h>

namespace quendry {
namespace {

// Empty input and a bare root give no names, doubled or trailing slashes add none, and "." and
// ".." stay as names without being resolved.
TEST(PathComponents, EmptyNamesAreDroppedAndDotsKept) {
  using V = std::vector<std::string>;
  struct Case {
    std::string path;
    V want;
  } cases[] = {
      {"", {}},
      {"/", {}},
      {"/a/b", {"a", "b"}},
      {"a//b/", {"a", "b"}},
      {"/a/./../b", {"a", ".", "..", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(path_components(c.path), c.want) << c.path;
}

// "/library/a" starts with the text "/lib" yet is not below it, while "/lib//sub/x" is below
// "/lib/sub/" since empty names drop out on both sides.
TEST(PathAtOrBelow, ComparesWholeNames) {
  struct Case {
    std::string path, root;
    bool want;
  } cases[] = {
      {"/lib/a.jpg", "/lib", true},       {"/lib", "/lib", true},      {"/lib/", "/lib", true},
      {"/library/a", "/lib", false},      {"/lib", "/lib/sub", false}, {"/other/a", "/lib", false},
      {"/lib//sub/x", "/lib/sub/", true}, {"/anything", "/", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_at_or_below(c.path, c.root), c.want) << c.path << " under " << c.root;
}

// Trailing slashes are ignored, so "/a/b/" splits like "/a/b"; with no slash the folder is ".",
// and parent_folder must match the folder part in every case.
TEST(SplitPath, CutsAtTheLastNameWhateverTheSlashes) {
  struct Case {
    std::string path, folder, name;
  } cases[] = {
      {"/a/b", "/a", "b"}, {"/a/b/", "/a", "b"}, {"/b", "/", "b"},
      {"b", ".", "b"},     {"/", "/", ""},       {"", ".", ""},
  };
  for (const Case& c : cases) {
    PathSplit s = split_path(c.path);
    EXPECT_EQ(s.folder, c.folder) << c.path;
    EXPECT_EQ(s.name, c.name) << c.path;
    EXPECT_EQ(parent_folder(c.path), c.folder) << c.path;
  }
}

// Here the cut is literal: "/a/b/" gives folder "/a/b" and an empty name, no slash gives an empty
// folder, and a backslash stays part of a name.
TEST(CutAtLastSlash, KeepsWhatFollowsTheLastSlashEvenWhenEmpty) {
  struct Case {
    std::string path, folder, name;
  } cases[] = {
      {"/a/b", "/a", "b"},     {"/a/b/", "/a/b", ""},   {"/b", "/", "b"},    {"/", "/", ""},
      {"//b", "/", "b"},       {"//", "/", ""},         {"b", "", "b"},      {"", "", ""},
      {"a\\b/c", "a\\b", "c"}, {"a/b\\c", "a", "b\\c"}, {"a/..", "a", ".."},
  };
  for (const Case& c : cases) {
    const PathCut cut = cut_at_last_slash(c.path);
    EXPECT_EQ(cut.folder, c.folder) << c.path;
    EXPECT_EQ(cut.name, c.name) << c.path;
  }
}

// An empty folder joins like the root: "" and "b" give "/b".
TEST(JoinPath, NeverDoublesTheFolderSlash) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("", "b"), "/b");
}

}  // namespace
}  // namespace quendry
