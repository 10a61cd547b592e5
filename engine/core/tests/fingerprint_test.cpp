// Fingerprint bits, guards and predicates on images whose answers are known.
#include "engine/core/fingerprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/testing/child.h"

namespace quendry::core {
namespace {

using Image = std::vector<uint8_t>;

template <class F>
Image draw(F&& value_at) {
  // kCanonicalBytes is 32 x 32 pixels of 4 bytes, which is 4096. The callback gives r, g and b,
  // and alpha is always 255.
  Image img(kCanonicalBytes);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      auto [r, g, b] = value_at(x, y);
      // Rows are stored top to bottom, so pixel (x, y) starts at byte 4 * (32y + x).
      uint8_t* p = img.data() + 4 * (32 * y + x);
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(b);
      p[3] = 255;
    }
  return img;
}

struct Rgb {
  int r, g, b;
};

// Takes a plain function pointer, so only lambdas without captures can be passed. Those convert to
// it implicitly.
Image grey(int (*f)(int, int)) {
  return draw([&](int x, int y) {
    int v = f(x, y);
    return Rgb{v, v, v};
  });
}

TEST(FingerprintTest, UniformImageHasNoBitsAndIsFeatureless) {
  Image img = grey([](int, int) { return 90; });
  Fingerprint fp = fingerprint_rgba32(img);
  EXPECT_EQ(fp.bits, (std::array<uint32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(fp.texture, 0.0);
  EXPECT_EQ(fp.sharpness, 0.0);
  RotationSet set = fingerprint_all_rotations(img);
  EXPECT_EQ(bit_mix_guard(set), 0u);
  EXPECT_TRUE(is_featureless(set));
  // Here both flags are true, so the predicates answer false even when comparing a fingerprint
  // with itself. The predicate table shows a true flag on either side has the same effect.
  EXPECT_FALSE(is_identical(fp, true, fp, true));
  EXPECT_FALSE(is_similar(fp, true, fp, true));
}

TEST(FingerprintTest, KnownBitPatterns) {
  // Falling everywhere to the right and downward: every bit set, so bit mix 0.
  Image falling = grey([](int x, int y) { return 250 - 3 * x - 3 * y; });
  Fingerprint all = fingerprint_rgba32(falling);
  EXPECT_EQ(all.bits, (std::array<uint32_t, 4>{~0u, ~0u, ~0u, ~0u}));
  EXPECT_EQ(bit_mix(all), 0u);
  EXPECT_TRUE(is_featureless(fingerprint_all_rotations(falling)));

  // A horizontal ramp falling to the right: horizontal words full, vertical words empty.
  Image ramp = grey([](int x, int) { return 255 - 7 * x; });
  // 255 - 7x stays between 38 and 255 for x up to 31, so no value wraps around.
  EXPECT_EQ(fingerprint_rgba32(ramp).bits, (std::array<uint32_t, 4>{~0u, ~0u, 0, 0}));

  // Equal neighbouring cells give 0 bits (strict less-than): a vertical ramp rising downward.
  Image rising = grey([](int, int y) { return 5 * y; });
  // 5y reaches 155 at y = 31, so the values stay inside a byte.
  EXPECT_EQ(fingerprint_rgba32(rising).bits, (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

TEST(FingerprintTest, ColourSignatureIsQuadrantMeanRoundedHalfUp) {
  Image img = draw([](int x, int y) {
    if (y < 16 && x < 16) return Rgb{255, 0, (x + y) % 2};  // mean 0.5 rounds up to 1
    if (y < 16) return Rgb{10, 20, 30};
    if (x < 16) return Rgb{0, 128, 255};
    return Rgb{1, 2, 3};
  });
  // The signature holds four quadrants in the order top-left, top-right, bottom-left,
  // bottom-right, with r, g, b for each.
  EXPECT_EQ(fingerprint_rgba32(img).color_sig,
            (std::array<uint8_t, 12>{255, 0, 1, 10, 20, 30, 0, 128, 255, 1, 2, 3}));
}

TEST(FingerprintTest, FourTurnsGiveBackTheInput) {
  Image img = draw([](int x, int y) { return Rgb{x * 8, y * 8, (x * y) % 256}; });
  auto once = rotate90_cw(img);
  // A turn moves the top-left pixel to the top-right.
  EXPECT_EQ(once[4 * 31], img[4 * (31 * 32)]);
  auto r = once;
  // Three more turns after `once` make four in all.
  for (int i = 0; i < 3; ++i) r = rotate90_cw(r);
  EXPECT_TRUE(std::equal(r.begin(), r.end(), img.begin()));

  // set[i] is the fingerprint after i clockwise turns. Entries 0 to 2 are checked against single
  // fingerprints here.
  RotationSet set = fingerprint_all_rotations(img);
  EXPECT_EQ(set[0], fingerprint_rgba32(img));
  EXPECT_EQ(set[1], fingerprint_rgba32(once));
  EXPECT_EQ(set[2], fingerprint_rgba32(rotate90_cw(once)));
}

TEST(FingerprintTest, LongerBufferIsAccepted) {
  Image img = grey([](int x, int y) { return (x * 31 + y * 17) % 256; });
  Image longer = img;
  // The 100 extra bytes past 4096 must not affect either result.
  longer.resize(kCanonicalBytes + 100, 7);
  EXPECT_EQ(fingerprint_rgba32(longer), fingerprint_rgba32(img));
  EXPECT_EQ(fingerprint_all_rotations(longer), fingerprint_all_rotations(img));
}

// Sets the lowest `hamming` bits, running across the four words, and one colour byte to `colour`.
// Compared with the table's default-constructed base, this gives a bit distance of `hamming` and a
// single colour byte that differs by `colour`.
Fingerprint with_distance(int hamming, int colour) {
  Fingerprint fp;
  for (int i = 0; i < hamming; ++i) fp.bits[static_cast<size_t>(i / 32)] |= 1u << (i % 32);
  fp.color_sig[5] = static_cast<uint8_t>(colour);
  return fp;
}

// The rows pin both boundaries. Identical holds up to 12 bits and a colour difference of 12;
// similar holds up to 16 bits and 28. For example, 12/13 is only similar, and 16/29 is neither.
TEST(FingerprintTest, PredicateTable) {
  struct Case {
    int hamming, colour;
    bool identical, similar;
  } cases[] = {
      {0, 0, true, true},    {12, 12, true, true},   {12, 13, false, true}, {13, 0, false, true},
      {16, 28, false, true}, {16, 29, false, false}, {17, 0, false, false}, {128, 0, false, false},
  };
  Fingerprint base;
  for (const auto& c : cases) {
    Fingerprint other = with_distance(c.hamming, c.colour);
    EXPECT_EQ(is_identical(base, false, other, false), c.identical) << c.hamming << "/" << c.colour;
    EXPECT_EQ(is_similar(base, false, other, false), c.similar) << c.hamming << "/" << c.colour;
    // Swapping the arguments must not change the answer for identical.
    EXPECT_EQ(is_identical(other, false, base, false), c.identical);
    EXPECT_FALSE(is_identical(base, true, other, false));
    EXPECT_FALSE(is_similar(base, false, other, true));
  }
}

// The rows show the guard's boundaries. Featureless means fewer than 12 or more than 116 set bits
// in rotation 2, or a texture below 4.0 in rotation 3. The values 12, 116 and 4.0 themselves still
// count as having features.
TEST(FingerprintTest, FeaturelessGuardsAreStrict) {
  struct Case {
    int set_bits;  // in the weakest rotation
    double texture;
    bool featureless;
  } cases[] = {
      {12, 4.0, false}, {116, 4.0, false}, {11, 4.0, true},
      {117, 9.0, true}, {12, 3.999, true}, {64, 100.0, false},
  };
  for (const auto& c : cases) {
    RotationSet set;
    // All four rotations start at 64 bits and texture 50, well inside the limits, so only the two
    // fields changed below can decide the result.
    for (auto& fp : set) {
      fp = with_distance(64, 0);
      fp.texture = 50.0;
    }
    set[2] = with_distance(c.set_bits, 0);
    set[2].texture = 50.0;
    set[3].texture = c.texture;
    EXPECT_EQ(is_featureless(set), c.featureless) << c.set_bits << " " << c.texture;
  }
}

TEST(FingerprintDeathTest, ShortBuffersArePanics) {
  Image short_img(100);
  // fingerprint_rgba32 only refuses a buffer that is too short, while rotate90_cw wants exactly
  // 4096 bytes, so 4097 bytes also dies.
  EXPECT_DEATH(fingerprint_rgba32(short_img), "rgba buffer too short: 100 < 4096");
  EXPECT_DEATH(rotate90_cw(Image(4097)), "rotate90_cw: expected exactly 4096 bytes, got 4097");
  EXPECT_DEATH(fingerprint_all_rotations(short_img),
               "fingerprint_all_rotations: rgba buffer too short: 100 < 4096");
}

// The same synthetic images as the independent script draws.
Image synthetic(const std::string& kind, uint64_t seed) {
  // A 64-bit linear congruential step that wraps modulo 2^64. Its top 8 bits give the noise value,
  // from 0 to 255.
  uint64_t state = seed;
  Image img(kCanonicalBytes);
  for (int i = 0; i < 1024; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    int noise = static_cast<int>(state >> 56);
    int x = i % 32, y = i / 32;
    int r, g, b;
    if (kind == "noise") {
      r = noise;
      g = (noise * 7 + x) & 255;
      b = (noise * 13 + y) & 255;
    } else {
      // Blocks 8 pixels wide and 5 rows tall alternate between a base of 200 and a base of 40.
      int base = ((x / 8) + (y / 5)) % 2 == 0 ? 200 : 40;
      r = std::min(255, base + (noise & 15));
      g = (base + 3 * x) & 255;
      b = (255 - base + y) & 255;
    }
    uint8_t* p = img.data() + 4 * i;
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    p[3] = 255;
  }
  return img;
}

TEST(FingerprintTest, MatchesIndependentComputation) {
  // The script is expected to print one line per image: kind, seed, four hex bit words, 12 colour
  // bytes, texture and sharpness.
  const quendry::testing::ChildRun golden = quendry::testing::run_program(
      {"python3", std::string(QUENDRY_SOURCE_DIR) + "/engine/core/tests/fingerprint_golden.py"});
  ASSERT_TRUE(golden.succeeded());
  std::istringstream lines(golden.out);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    uint64_t seed;
    in >> kind >> seed;
    Fingerprint fp = fingerprint_rgba32(synthetic(kind, seed));
    for (size_t w = 0; w < 4; ++w) {
      std::string hex;
      in >> hex;
      // Base 16 parses the hex words the script prints.
      EXPECT_EQ(fp.bits[w], std::stoul(hex, nullptr, 16)) << line;
    }
    for (size_t i = 0; i < 12; ++i) {
      int v;
      in >> v;
      EXPECT_EQ(fp.color_sig[i], v) << line;
    }
    double texture, sharpness;
    in >> texture >> sharpness;
    // The tolerance is relative for values above 1 and an absolute 1e-9 below that, so values near
    // zero still get a nonzero tolerance.
    EXPECT_NEAR(fp.texture, texture, 1e-9 * std::max(1.0, texture)) << line;
    EXPECT_NEAR(fp.sharpness, sharpness, 1e-9 * std::max(1.0, sharpness)) << line;
    ++checked;
  }
  // Exactly six lines must be checked, so a script that prints fewer lines, or none, still fails
  // the test.
  EXPECT_EQ(checked, 6);
}

}  // namespace
}  // namespace quendry::core
