// Folder texts and component-wise containment of member and role paths.
#include "app/review/path_text.h"

#include <gtest/gtest.h>

#include "engine/platform/hex.h"

namespace quendry::review {
namespace {

TEST(PathText, FolderTextCutsAtEitherSeparator) {
  // The text rule: both separators; a leading separator leaves an empty folder.
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/mock-library/2019/a.jpg", "/mock-library/2019"},
      {"C:\\Lib\\A\\x.jpg", "C:\\Lib\\A"},
      {"a/b\\c.jpg", "a/b"},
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
    PathSyntax syntax;
    bool contains;
  } cases[] = {
      {"/lib", "/lib", PathSyntax::Posix, true},
      {"/lib", "/lib/a/b", PathSyntax::Posix, true},
      {"/lib", "/lib2", PathSyntax::Posix, false},
      {"/lib", "/lib2/a", PathSyntax::Posix, false},
      {"/lib/a", "/lib", PathSyntax::Posix, false},
      {"/", "/lib/a", PathSyntax::Posix, true},
      {"/lib/", "/lib//a", PathSyntax::Posix, true},
      {"lib", "/lib/a", PathSyntax::Posix, false},
      {"/lib", "/lib\\a", PathSyntax::Posix, false},  // one component "lib\a"
      {"/lib", "/lib\\a", PathSyntax::Text, true},
      {"/mock-library", "/mock-library/2019", PathSyntax::Text, true},
      {"/mock-library", "/elsewhere", PathSyntax::Text, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_contains(c.outer, c.inner, c.syntax), c.contains) << c.outer << " " << c.inner;
}

TEST(PathText, DepthAndEqualityIgnoreRepeatedSeparators) {
  EXPECT_EQ(path_depth("/lib/a/b", PathSyntax::Posix), 4u);
  EXPECT_EQ(path_depth("/", PathSyntax::Posix), 1u);
  EXPECT_TRUE(path_equal("/lib/a/", "/lib//a", PathSyntax::Posix));
  EXPECT_FALSE(path_equal("/lib/a", "/lib/a/b", PathSyntax::Posix));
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
