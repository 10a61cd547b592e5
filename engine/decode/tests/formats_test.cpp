// Every format and variant decodes to the picture it was written from, by content alone, and a
// truncated or damaged file of every format fails instead of yielding a partial picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::decode {
namespace {

using testing::Bytes;
using testing::PngColor;
using testing::Rgba;

// Mean absolute difference per channel value (1000 for a size mismatch), compared as the
// canonical decode sees pixels: composited on black, with alpha itself compared too. Colour
// under zero alpha is meaningless, and encoders may drop it.
double mean_diff(const RgbaImage& got, const Rgba& want) {
  if (got.width() != want.width || got.height() != want.height) return 1000;
  double sum = 0;
  for (size_t i = 0; i < want.px.size(); i += 4) {
    const uint8_t* g = got.data() + i;
    const uint8_t* w = &want.px[i];
    for (size_t c = 0; c < 3; ++c) {
      sum += std::abs((g[c] * g[3] + 127) / 255 - (w[c] * w[3] + 127) / 255);
    }
    sum += std::abs(g[3] - w[3]);
  }
  return sum / static_cast<double>(want.px.size());
}

Rgba with_alpha_ramp(Rgba img) {
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x)
      img.at(x, y)[3] = static_cast<uint8_t>(x * 255 / (img.width - 1));
  }
  return img;
}

Rgba grey_of(Rgba img, bool keep_alpha) {
  for (size_t i = 0; i < img.px.size(); i += 4) {
    img.px[i + 1] = img.px[i + 2] = img.px[i];
    if (!keep_alpha) img.px[i + 3] = 255;
  }
  return img;
}

// Few colours, for palette formats.
Rgba posterised(Rgba img) {
  for (size_t i = 0; i < img.px.size(); ++i) {
    if (i % 4 != 3) img.px[i] = static_cast<uint8_t>(img.px[i] & 0xC0);
  }
  return img;
}

struct FormatCase {
  const char* what;
  Bytes file;
  Rgba want;
  double tolerance;  // mean absolute difference allowed
  const char* format;
};

std::vector<FormatCase> format_cases() {
  const Rgba photo = testing::scene(61, 47, 11);  // odd sizes: partial blocks, tiles, strips
  const Rgba alpha = with_alpha_ramp(photo);
  const Rgba grey = grey_of(photo, false);
  const Rgba grey_alpha = grey_of(alpha, true);
  const Rgba few = posterised(photo);
  std::vector<FormatCase> c;
  c.push_back({"jpeg baseline", testing::encode_jpeg(photo, {.quality = 95}), photo, 3, "jpeg"});
  c.push_back({"jpeg progressive",
               testing::encode_jpeg(photo, {.quality = 95, .progressive = true}), photo, 3,
               "jpeg"});
  c.push_back({"jpeg grey", testing::encode_jpeg(grey, {.quality = 95, .grayscale = true}), grey, 2,
               "jpeg"});
  c.push_back(
      {"jpeg cmyk", testing::encode_jpeg(photo, {.quality = 95, .cmyk = true}), photo, 3, "jpeg"});
  c.push_back({"png rgb 8", testing::encode_png(photo, {.color = PngColor::Rgb}), photo, 0, "png"});
  c.push_back(
      {"png rgba 8", testing::encode_png(alpha, {.color = PngColor::Rgba}), alpha, 0, "png"});
  c.push_back({"png rgb 16", testing::encode_png(photo, {.color = PngColor::Rgb, .bit_depth = 16}),
               photo, 0, "png"});
  c.push_back({"png rgba 16",
               testing::encode_png(alpha, {.color = PngColor::Rgba, .bit_depth = 16}), alpha, 0,
               "png"});
  c.push_back({"png grey", testing::encode_png(grey, {.color = PngColor::Gray}), grey, 0, "png"});
  c.push_back({"png grey alpha", testing::encode_png(grey_alpha, {.color = PngColor::GrayAlpha}),
               grey_alpha, 0, "png"});
  c.push_back({"png grey 16", testing::encode_png(grey, {.color = PngColor::Gray, .bit_depth = 16}),
               grey, 0, "png"});
  c.push_back(
      {"png palette", testing::encode_png(few, {.color = PngColor::Palette}), few, 0, "png"});
  c.push_back(
      {"png interlaced", testing::encode_png(alpha, {.interlaced = true}), alpha, 0, "png"});
  c.push_back({"webp lossless alpha", testing::encode_webp(alpha), alpha, 0, "webp"});
  c.push_back({"webp lossy", testing::encode_webp(photo, {.lossless = false}), photo, 4, "webp"});
  c.push_back({"tiff strips", testing::encode_tiff(photo), photo, 0, "tiff"});
  c.push_back({"tiff tiles alpha", testing::encode_tiff(alpha, {.tiled = true, .alpha = true}),
               alpha, 0.6, "tiff"});
  c.push_back({"tiff strips alpha 16", testing::encode_tiff(alpha, {.alpha = true, .bits = 16}),
               alpha, 0.6, "tiff"});
  c.push_back({"bmp 24", testing::encode_bmp24(photo), photo, 0, "bmp"});
  return c;
}

TEST(FormatsTest, EachFormatDecodesToItsSource) {
  for (const auto& c : format_cases()) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    auto r = decode_full_rgba(c.file);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
    EXPECT_LE(mean_diff(r->image, c.want), c.tolerance) << c.what;
    EXPECT_EQ(r->orientation, 1) << c.what;
    EXPECT_FALSE(r->icc_converted) << c.what;
  }
}

TEST(FormatsTest, TiffOrientationTagIsLeftToTheExifStep) {
  // libtiff could turn the raster itself; it must not, or the turn would be applied twice.
  const Rgba photo = testing::scene(21, 13, 4);
  for (uint16_t o = 1; o <= 8; ++o) {
    auto r = decode_full_rgba(testing::encode_tiff(photo, {.orientation = o}));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->orientation, o);
    EXPECT_EQ(mean_diff(r->image, photo), 0) << "orientation tag " << o;
  }
}

TEST(FormatsTest, ContentDecidesTheFormatNotTheSniffOrder) {
  // Each file is claimed by exactly its own format's sniffer.
  for (const auto& c : format_cases()) {
    int claimed = 0;
    for (const Format& f : formats()) {
      if (f.sniff(c.file)) {
        ++claimed;
        EXPECT_STREQ(f.name, c.format) << c.what;
      }
    }
    EXPECT_EQ(claimed, 1) << c.what;
  }
}

TEST(FormatsTest, TruncatedFilesFail) {
  // Cut inside the pixel data: the decoder must not return a partly grey or black picture.
  for (const auto& c : format_cases()) {
    for (double keep : {0.5, 0.9}) {
      Bytes cut(c.file.begin(),
                c.file.begin() + static_cast<long>(static_cast<double>(c.file.size()) * keep));
      auto r = decode_full_rgba(cut);
      EXPECT_FALSE(r.ok()) << c.what << " cut to " << keep;
    }
  }
}

TEST(FormatsTest, CorruptJpegEntropyDataFails) {
  Bytes jpeg = testing::encode_jpeg(testing::scene(64, 64, 2), {.quality = 90});
  // Overwrite the middle of the entropy-coded data with a marker-like run.
  const size_t mid = jpeg.size() * 2 / 3;
  for (size_t i = mid; i < mid + 16; ++i) jpeg[i] = i % 2 ? 0xD9 : 0xFF;
  EXPECT_FALSE(decode_full_rgba(jpeg).ok());
}

TEST(FormatsTest, GifFirstFrameOnItsScreen) {
  // Screen 6 x 4; the first frame covers the middle 2 x 2 with palette index 1 (red), index 2
  // marks its transparent pixel; the second frame (green, full screen) must not show.
  const std::vector<uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  testing::GifFrame first{2, 1, 2, 2, {1, 1, 1, 2}, false, 2};
  testing::GifFrame second{0, 0, 6, 4, Bytes(24, 2), false, -1};
  Bytes gif = testing::encode_gif(6, 4, palette, {first, second});
  auto r = decode_full_rgba(gif);
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_EQ(r->image.width(), 6u);
  ASSERT_EQ(r->image.height(), 4u);
  EXPECT_TRUE(r->has_alpha);
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = r->image.data() + (y * 6 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(2, 1), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(px(3, 2), (std::vector<int>{0, 0, 0, 0}));  // transparent index
  EXPECT_EQ(px(0, 0), (std::vector<int>{0, 0, 0, 0}));  // off the frame
  EXPECT_EQ(px(5, 3), (std::vector<int>{0, 0, 0, 0}));
}

TEST(FormatsTest, GifIndexPastItsColourMapIsTransparentAndCompositedAway) {
  // 2 x 1 with a two-entry global map (black, white); the LZW codes (2-bit literals) are
  // clear, 1, 3, end: the second pixel names entry 3, which the map lacks.
  const Bytes gif = {'G',  'I', 'F',  '8',  '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, 2 colours
                     0,    0,   0,    255,  255, 255,                          // the map
                     0x2C, 0,   0,    0,    0,   2,   0, 1, 0, 0,              // the frame
                     2,    2,   0xCC, 0x0A, 0,                                 // LZW data
                     0x3B};
  auto full = decode_full_rgba(gif);
  ASSERT_TRUE(full.ok()) << full.error().text;
  const uint8_t* p = full->image.data();
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(p[7], 0);
  EXPECT_TRUE(full->has_alpha);
  auto canon = canonicalize(gif, Orientation::Apply);
  ASSERT_TRUE(canon.ok()) << canon.error().text;
  for (size_t i = 0; i < kCanonicalBytes; i += 4) {
    ASSERT_EQ(canon->rgba[i + 3], 255) << "pixel " << i / 4;
    ASSERT_EQ(canon->rgba[i], canon->rgba[i + 1]) << "pixel " << i / 4;  // white over black
  }
  EXPECT_EQ(canon->rgba[0], 255);
  EXPECT_EQ(canon->rgba[kCanonicalBytes - 4], 0);
}

TEST(FormatsTest, GifInterlacedRowsLandInPlace) {
  Rgba want = testing::solid(3, 11, 0, 0, 0);
  Bytes indices;
  for (uint32_t y = 0; y < 11; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      indices.push_back(static_cast<uint8_t>(y % 4));
      want.at(x, y)[0] = static_cast<uint8_t>(y % 4 * 60);
    }
  }
  std::vector<uint8_t> palette;
  for (int i = 0; i < 4; ++i) palette.insert(palette.end(), {uint8_t(i * 60), 0, 0});
  Bytes gif = testing::encode_gif(3, 11, palette, {{0, 0, 3, 11, indices, true, -1}});
  auto r = decode_full_rgba(gif);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(mean_diff(r->image, want), 0);
}

TEST(FormatsTest, AnimatedWebpGivesItsFirstFrame) {
  Rgba a = testing::scene(40, 30, 1), b = testing::scene(40, 30, 2);
  Bytes anim = testing::encode_webp_animated({a, b, b});
  auto r = decode_full_rgba(anim);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(mean_diff(r->image, a), 0);
}

TEST(FormatsTest, CanonicalImageIsTheSameAcrossLosslessFormats) {
  // The same pixels through different decoders give the same canonical bytes, whether the
  // decoder streams its rows into the resize (PNG) or hands over a whole image (the others,
  // and interlaced PNG).
  const Rgba photo = testing::scene(50, 70, 5);
  auto ref = canonicalize_oriented(testing::encode_png(photo));
  ASSERT_TRUE(ref.ok());
  for (const Bytes& f :
       {testing::encode_bmp24(photo), testing::encode_tiff(photo, {.tiled = true}),
        testing::encode_webp(photo), testing::encode_png(photo, {.interlaced = true})}) {
    auto r = canonicalize_oriented(f);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->rgba, ref->rgba);
  }
}

}  // namespace
}  // namespace quendry::decode
