// SHA-256 and hex text against published test vectors.
#include "engine/platform/sha256.h"

#include <gtest/gtest.h>

#include "engine/platform/hex.h"

namespace quendry {
namespace {

// Each vector is checked through sha256_hex and through the raw digest turned into text by
// hex_lower, so both paths must agree; the million-byte input runs over many 64-byte blocks.
TEST(Sha256, MatchesTheStandardVectors) {
  struct Case {
    std::string input, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size();
    const auto digest = sha256(c.input);
    EXPECT_EQ(hex_lower(digest.data(), digest.size()), c.hex);
  }
}

TEST(HexLower, TwoDigitsPerByteHighNibbleFirst) {
  const uint8_t bytes[] = {0x00, 0x0a, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes, sizeof bytes), "000aa0ff");
  // The span overload appends to out rather than replacing it, so the existing "x" stays in front
  // of the two bytes' digits.
  std::string out = "x";
  hex_lower(std::span<const uint8_t>(bytes, 2), out);
  EXPECT_EQ(out, "x000a");
}

}  // namespace
}  // namespace quendry
