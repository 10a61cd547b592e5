// Paths compared name by name: slashes never make a name, and a longer name is not below a shorter.
#include "crates/platform/path_components.h"

#include <gtest/gtest.h>

namespace quendry {
namespace {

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

}  // namespace
}  // namespace quendry
