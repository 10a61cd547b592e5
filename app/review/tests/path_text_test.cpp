// Folder texts and component-wise containment of member and role paths.
#include "app/review/path_text.h"

#include <gtest/gtest.h>

#include "engine/platform/hex.h"

namespace quendry::review {
namespace {

// A backslash is an ordinary file-name character on Linux: only '/' separates.
TEST(PathText, FolderTextCutsAtTheLastSlashOnly) {
  // A leading separator leaves an empty folder.
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/mock-library/2019/a.jpg", "/mock-library/2019"},
      {"mock://Photos/2019\\x.jpg", "mock://Photos"},
      {"a/b\\c.jpg", "a"},
      {"a\\b.jpg", "a\\b.jpg"},
      {"/x.jpg", ""},
      {"x.jpg", "x.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_text_of(c.path), c.folder) << c.path;
}

TEST(PathText, PosixFolderTreatsBackslashAsAFileNameCharacter) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/lib/a\\b.jpg", "/lib"},
      {"/lib/dir\\x/a.jpg", "/lib/dir\\x"},
      {"/x.jpg", "/"},
      {"x.jpg", "x.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(posix_folder_of(c.path), c.folder) << c.path;
}

TEST(PathText, ContainmentIsByWholeComponents) {
  struct Case {
    const char* outer;
    const char* inner;
    bool contains;
  } cases[] = {
      {"/lib", "/lib", true},
      {"/lib", "/lib/a/b", true},
      {"/lib", "/lib2", false},
      {"/lib", "/lib2/a", false},
      {"/lib/a", "/lib", false},
      {"/", "/lib/a", true},
      {"/lib/", "/lib//a", true},
      {"lib", "/lib/a", false},
      {"/lib", "/lib\\a", false},      // one component "lib\a"
      {"/lib/a", "/lib/a\\b", false},  // "a\b" is a name of its own beside "a"
      {"/lib\\a", "/lib\\a/x.jpg", true},
      {"\\", "\\lib", false},  // no root component in either
      {"mock://Photos", "mock://Photos/2019", true},
      {"mock://Photos", "mock://Photos\\2019", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_contains(c.outer, c.inner), c.contains) << c.outer << " " << c.inner;
}

TEST(PathText, DepthAndEqualityIgnoreRepeatedSeparators) {
  EXPECT_EQ(path_depth("/lib/a/b"), 4u);
  EXPECT_EQ(path_depth("/"), 1u);
  EXPECT_EQ(path_depth("/lib/a\\b"), 3u);
  EXPECT_TRUE(path_equal("/lib/a/", "/lib//a"));
  EXPECT_FALSE(path_equal("/lib/a", "/lib/a/b"));
  EXPECT_FALSE(path_equal("/lib/a\\b", "/lib/a/b"));
}

TEST(Hex, AppendsTwoLowerCaseDigitsPerByte) {
  const uint8_t bytes[] = {10, 0, 255, 0xab};
  std::string out = "x:";
  hex_lower(bytes, out);
  EXPECT_EQ(out, "x:0a00ffab");
  EXPECT_EQ(hex_lower(bytes, 0), "");
}

}  // namespace
}  // namespace quendry::review
