// Our BMP decoder: header variants, palettes, bit fields, RLE, and refusal of damaged files.
#include <gtest/gtest.h>

#include "engine/decode/decode.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::decode {
namespace {

using testing::Bytes;

// Appends the low 16 bits of v as two bytes, low byte first, the little-endian order every
// multi-byte BMP field uses; higher bits of v are dropped.
void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
// Writes four little-endian bytes as two 16-bit halves, low half first, so 0x11223344 becomes 44
// 33 22 11.
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF), le16(b, v >> 16);
}

// Describes one file for build; the defaults are a 40-byte header, 24 bits per pixel and no
// compression, so a case only sets what it tests.
struct BmpSpec {
  uint32_t header_size = 40;
  int32_t width = 0, height = 0;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks{};   // in the header (V4/V5) or after a 40-byte header
  std::vector<uint8_t> palette{};  // raw entries as stored
  uint32_t colors_used = 0;
  Bytes pixels{};  // raw pixel data as stored
};

// Lays out the info header, then the masks and palette, then prepends the 14-byte file header
// whose sizes are counted from what was actually written.
Bytes build(const BmpSpec& s) {
  Bytes info;
  le32(info, s.header_size);
  // A 12-byte core header holds width, height, planes and bit depth as 16-bit fields, so a
  // negative height keeps only its low 16 bits here.
  if (s.header_size == 12) {
    le16(info, uint32_t(s.width)), le16(info, uint32_t(s.height)), le16(info, 1), le16(info, s.bpp);
  } else {
    le32(info, uint32_t(s.width)), le32(info, uint32_t(s.height)), le16(info, 1), le16(info, s.bpp);
    // The image-size field is the raw pixel byte count, and 2835 pixels per metre is written for
    // both resolutions.
    le32(info, s.compression), le32(info, uint32_t(s.pixels.size())), le32(info, 2835);
    le32(info, 2835), le32(info, s.colors_used), le32(info, 0);
    // V4 (108) and V5 (124) headers carry the masks inside the header, and the rest of the header
    // is zero-filled up to its declared size.
    if (s.header_size > 40) {
      for (uint32_t m : s.masks) le32(info, m);
      info.resize(s.header_size, 0);
    } else {
      // With a 40-byte header the masks follow the header as separate words, while the header-size
      // field still says 40.
      for (uint32_t m : s.masks) le32(info, m);
    }
  }
  // The palette sits after the header and masks, so the pixel offset below includes it.
  info.insert(info.end(), s.palette.begin(), s.palette.end());
  Bytes b = {'B', 'M'};
  // File size is 14 + info + pixels, and the pixel offset is 14 + info. For example, a plain
  // 40-byte header with 16 pixel bytes gives a size of 70 and an offset of 54.
  le32(b, uint32_t(14 + info.size() + s.pixels.size())), le32(b, 0),
      le32(b, uint32_t(14 + info.size()));
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  return b;
}

// Expected pixels as "RRGGBBAA" words, row-major from the top.
std::vector<uint32_t> words(const RgbaImage& img) {
  // Packs each RGBA pixel as R<<24 | G<<16 | B<<8 | A, so opaque red reads 0xFF0000FF and matches
  // the constants below.
  std::vector<uint32_t> w;
  for (size_t i = 0; i < img.size_bytes(); i += 4) {
    const uint8_t* p = img.data() + i;
    w.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
  }
  return w;
}

// Four 4-byte entries stored blue, green, red, reserved: index 0 is red, 1 green, 2 blue, 3 white.
const std::vector<uint8_t> kPalette4 = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
constexpr uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF, W = 0xFFFFFFFF, K = 0x000000FF;

// Each case must decode to the listed words. In the first case each 6-byte row is padded to 8, and
// bottom-up storage puts the first stored row (R, G) at the bottom, so the result starts B, W. In
// the 1-bit case 0xA5 = 10100101 reads W K W K K W K W, with palette index 1 white.
TEST(BmpTest, VariantsDecodeToTheirPixels) {
  struct Case {
    const char* what;
    BmpSpec spec;
    uint32_t w, h;
    std::vector<uint32_t> want;
  } cases[] = {
      {"24-bit bottom-up, padded rows",
       {.width = 2,
        .height = 2,
        .bpp = 24,
        .pixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}},
       2,
       2,
       {B, W, R, G}},
      {"32-bit top-down, fourth byte ignored",
       {.width = 2, .height = -1, .bpp = 32, .pixels = {0, 0, 255, 0, 255, 0, 0, 7}},
       2,
       1,
       {R, B}},
      {"8-bit palette",
       {.width = 3,
        .height = 1,
        .bpp = 8,
        .palette = kPalette4,
        .colors_used = 4,
        .pixels = {0, 3, 1, 0}},
       3,
       1,
       {R, W, G}},
      {"4-bit palette",
       {.width = 3, .height = 1, .bpp = 4, .palette = kPalette4, .pixels = {0x21, 0x30, 0, 0}},
       3,
       1,
       {B, G, W}},
      {"1-bit palette",
       {.width = 9,
        .height = 1,
        .bpp = 1,
        .palette = {0, 0, 0, 0, 255, 255, 255, 0},
        .pixels = {0xA5, 0x80, 0, 0}},
       9,
       1,
       {W, K, W, K, K, W, K, W, W}},
      {"index beyond the palette reads black",
       {.width = 2,
        .height = 1,
        .bpp = 8,
        .palette = kPalette4,
        .colors_used = 4,
        .pixels = {9, 2, 0, 0}},
       2,
       1,
       {K, B}},
      {"16-bit default 5-5-5",
       {.width = 2, .height = 1, .bpp = 16, .pixels = {0x00, 0x7C, 0x1F, 0x00}},
       2,
       1,
       {R, B}},
      {"16-bit bit fields 5-6-5",
       {.width = 2,
        .height = 1,
        .bpp = 16,
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F},
        .pixels = {0xE0, 0x07, 0x1F, 0x00}},
       2,
       1,
       {G, B}},
      {"32-bit V5 with alpha mask",
       {.header_size = 124,
        .width = 2,
        .height = 1,
        .bpp = 32,
        .compression = 3,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = {0, 0, 255, 128, 255, 255, 255, 0}},
       2,
       1,
       {0xFF000080, 0xFFFFFF00}},
      {"32-bit V4 alpha mask never used: opaque",
       {.header_size = 108,
        .width = 1,
        .height = 1,
        .bpp = 32,
        .compression = 3,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = {0, 255, 0, 0}},
       1,
       1,
       {G}},
      {"OS/2 core header, 3-byte palette",
       {.header_size = 12,
        .width = 2,
        .height = 1,
        .bpp = 8,
        .palette = {255, 0, 0, 0, 0, 255},
        .pixels = {1, 0, 0, 0}},
       2,
       1,
       {R, B}},
      {"RLE8: run, delta, absolute, end of line",
       {.width = 4,
        .height = 2,
        .bpp = 8,
        .compression = 1,
        .palette = kPalette4,
        .colors_used = 4,
        // bottom row: 2 x index 1, then delta (1, 0), then one pixel 2; top row: absolute 3,0,1
        .pixels = {2, 1, 0, 2, 1, 0, 1, 2, 0, 0, 0, 3, 3, 0, 1, 0, 0, 1}},
       4,
       2,
       {W, R, G, K, G, G, K, B}},
      {"RLE4: alternating nibbles and absolute run",
       {.width = 5,
        .height = 1,
        .bpp = 4,
        .compression = 2,
        .palette = kPalette4,
        .pixels = {3, 0x12, 0, 3, 0x30, 0x20, 0, 1}},
       5,
       1,
       {G, B, G, W, R}},
  };
  // A failed decode stops the loop at once with the case name and the decoder's text; size and
  // pixel checks carry on after a mismatch.
  for (const auto& c : cases) {
    auto r = decode_full_rgba(build(c.spec));
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
    EXPECT_EQ(r->image.width(), c.w) << c.what;
    EXPECT_EQ(r->image.height(), c.h) << c.what;
    EXPECT_EQ(words(r->image), c.want) << c.what;
  }
}

// The undamaged 4 x 4 file must decode first, so each case below fails only because of its own
// damage. Its 12-byte rows need no padding, giving 48 pixel bytes.
TEST(BmpTest, DamagedFilesFailWithAReason) {
  BmpSpec ok{.width = 4, .height = 4, .bpp = 24, .pixels = Bytes(48, 9)};
  ASSERT_TRUE(decode_full_rgba(build(ok)).ok());
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"pixel data cut short",
       [&] {
         Bytes b = build(ok);
         // Dropping 13 bytes removes more than one whole 12-byte row.
         b.resize(b.size() - 13);
         return b;
       }()},
      {"header cut short",
       [&] {
         Bytes b = build(ok);
         // Thirty bytes keep the 14-byte file header and only 16 bytes of the 40-byte info header.
         b.resize(30);
         return b;
       }()},
      {"zero width", build({.width = 0, .height = 4, .pixels = Bytes(48, 9)})},
      {"zero height", build({.width = 4, .height = 0, .pixels = Bytes(48, 9)})},
      {"bit depth 7", build({.width = 4, .height = 4, .bpp = 7, .pixels = Bytes(48, 9)})},
      {"embedded JPEG compression",
       build({.width = 4, .height = 4, .compression = 4, .pixels = Bytes(48, 9)})},
      {"RLE without end", build({.width = 4,
                                 .height = 4,
                                 .bpp = 8,
                                 .compression = 1,
                                 .palette = kPalette4,
                                 .pixels = {2, 1}})},
      {"RLE absolute run past the end", build({.width = 4,
                                               .height = 4,
                                               .bpp = 8,
                                               .compression = 1,
                                               .palette = kPalette4,
                                               .pixels = {0, 200, 1, 1}})},
      {"top-down RLE", build({.width = 4,
                              .height = -4,
                              .bpp = 8,
                              .compression = 1,
                              .palette = kPalette4,
                              .pixels = {0, 1}})},
      {"header claims 60000 x 60000",
       build({.width = 60000, .height = 60000, .pixels = Bytes(48, 9)})},
      {"header claims height INT_MIN",
       build({.width = 4, .height = INT32_MIN, .pixels = Bytes(48, 9)})},
  };
  // Every case must be refused, and each refusal must carry a non-empty reason.
  for (const auto& c : cases) {
    auto r = decode_full_rgba(c.file);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_FALSE(r.error().text.empty()) << c.what;
  }
}

}  // namespace
}  // namespace quendry::decode
