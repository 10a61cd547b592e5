// Invalid UTF-8 is detected and replaced with U+FFFD per maximal subpart; valid text is kept.
#include "engine/platform/utf8.h"

#include <gtest/gtest.h>

namespace quendry {
namespace {

TEST(Utf8Test, LossyReplacesEachMaximalBadSubpart) {
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"", "", true},
      {"plain/ascii.jpg", "plain/ascii.jpg", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7", true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      {"\xC3", "\xEF\xBF\xBD", false},                  // truncated two-byte sequence
      {"\xE2\x82", "\xEF\xBF\xBD", false},              // truncated three-byte sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace quendry
