// Journal keys: a resolvable path gives its canonical form; an unresolvable one is normalised
// lexically; invalid UTF-8 becomes U+FFFD.
#include "engine/mutate/removal/path_normalize.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

TEST(NormalizePathTest, ResolvablePathsGiveTheCanonicalPath) {
  quendry::testing::Scratch dir;
  std::filesystem::create_directory(dir / "a");
  quendry::testing::write_file(dir / "a/b.jpg", "x");
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
  std::string canonical = std::filesystem::canonical(dir / "a/b.jpg").string();
  for (const std::string& spelling : {dir / "a/b.jpg", dir / "a/./b.jpg", dir / "a/../a/b.jpg",
                                      dir / "link/b.jpg", dir / "a//b.jpg"}) {
    EXPECT_EQ(normalize_path_lexically(spelling), canonical) << spelling;
  }
}

TEST(NormalizePathTest, UnresolvablePathsAreNormalisedLexically) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/missing-q1/a/../x", "/missing-q1/x"},
      {"/missing-q1/./a/./b", "/missing-q1/a/b"},
      {"/../../missing-q1", "/missing-q1"},  // never above the root
      {"/missing-q1/a/b/../../c", "/missing-q1/c"},
      {"missing-q1/../../x", "x"},  // a relative path stays relative
      {"missing-q1//y/", "missing-q1/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path_lexically(c.in), c.out) << c.in;
}

TEST(NormalizePathTest, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(normalize_path_lexically("/missing-q1/a\xff.jpg"), "/missing-q1/a\xEF\xBF\xBD.jpg");
}

}  // namespace
}  // namespace quendry::mutate
