// The picture a thumbnail or preview encodes: fitted size, area average, reduced JPEG decode,
// orientation, and the photos that give no picture.
#include "app/backends/thumbs/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/backends/thumbs/tests/independent_area_average.h"
#include "engine/decode/resize.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::thumbs {
namespace {

namespace gen = decode::testing;
using decode::RgbaImage;

// Copies the generator's bytes unchanged, so the result is right only when the allocated image
// packs its rows as tightly as px does, at width × height × 4 bytes.
RgbaImage image_of(const gen::Rgba& src) {
  RgbaImage img = RgbaImage::allocate(src.width, src.height);
  std::memcpy(img.data(), src.px.data(), src.px.size());
  return img;
}

// A scene with sensor-like noise, so that a JPEG of it carries a photo's entropy.
gen::Rgba noisy_scene(uint32_t w, uint32_t h, uint32_t seed) {
  gen::Rgba img = gen::scene(w, h, seed);
  uint32_t s = seed;
  for (size_t i = 0; i < img.px.size(); ++i) {
    // Alpha bytes (every fourth) keep the scene's value, and only colour gets noise.
    if (i % 4 == 3) continue;
    s = s * 1664525u + 1013904223u;
    // The top four bits of the running value give 0 to 15, so each colour byte moves by -8 to +7
    // and is clamped into 0..255. The same seed always gives the same noise.
    img.px[i] = static_cast<uint8_t>(std::clamp(img.px[i] + static_cast<int>(s >> 28) - 8, 0, 255));
  }
  return img;
}

// Averages |a − b| over every byte, alpha included, so 1.0 means one level per channel on average.
// b must hold at least as many bytes as a.
double mean_abs_difference(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  for (size_t k = 0; k < a.size_bytes(); ++k) sum += std::abs(int(a.data()[k]) - int(b.data()[k]));
  return sum / double(a.size_bytes());
}

TEST(FitIntoBox, SidesAreRoundedHalvesAwayFromZeroAndAtLeastOne) {
  struct Case {
    uint32_t w, h, box, want_w, want_h;
  };
  // Worked through: 6000 × 4000 into 512 gives 4000 × 512 / 6000 = 341.33, so 341. 100000 × 1 into
  // 2048 gives 0.02, which is raised to 1. 1 × 1 into 512 gives 512 × 512, so small pictures are
  // enlarged to fill the box.
  const Case cases[] = {
      {4000, 3000, 512, 512, 384}, {3000, 4000, 512, 384, 512}, {4000, 3000, 2048, 2048, 1536},
      {100, 50, 512, 512, 256},    {100, 50, 2048, 2048, 1024}, {1, 100000, 512, 1, 512},
      {100000, 1, 2048, 2048, 1},  {1024, 5, 512, 512, 3},  // 2.5 rounds up to 3
      {5, 1024, 512, 3, 512},      {1, 1, 512, 512, 512},       {512, 512, 512, 512, 512},
      {1023, 1, 512, 512, 1},      {6000, 4000, 512, 512, 341},  // 341.33
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_into_box(c.w, c.h, c.box), (FittedSize{c.want_w, c.want_h}))
        << c.w << "x" << c.h << " into " << c.box;
  }
}

TEST(ResizeArea, ShrinkingGivesTheMeanOfTheCoveredPixelsWithinOneLevel) {
  const gen::Rgba src = [] {
    gen::Rgba s = gen::scene(301, 203, 5);
    for (uint32_t y = 0; y < s.height; ++y)  // alpha varies too: it is averaged on its own
      for (uint32_t x = 0; x < s.width; ++x) s.at(x, y)[3] = uint8_t((x * 3 + y) % 256);
    return s;
  }();
  // The sizes cover a ratio that is not whole (301 / 100 = 3.01), an unchanged width with a single
  // row, and 1 × 1, whose one pixel is the mean of the whole picture.
  const std::pair<uint32_t, uint32_t> sizes[] = {{100, 67}, {150, 101}, {7, 3}, {301, 1}, {1, 1}};
  for (auto [ow, oh] : sizes) {
    const RgbaImage got = decode::resize_area(image_of(src), ow, oh);
    ASSERT_EQ(got.width(), ow);
    ASSERT_EQ(got.height(), oh);
    const std::vector<double> want = independent_area_average(src, ow, oh);
    for (size_t k = 0; k < want.size(); ++k) {
      // One level of slack covers the rounding of the weighted mean to a whole byte.
      ASSERT_LE(std::abs(got.data()[k] - want[k]), 1.0) << ow << "x" << oh << " byte " << k;
    }
  }
}

TEST(ResizeArea, EnlargingBlendsTheTwoNearestPixelsLinearly) {
  gen::Rgba src = gen::solid(2, 1, 0, 0, 0);
  src.at(1, 0)[0] = 200;
  // Each output centre maps back as (x + 0.5) / 2 − 0.5. A centre beyond either end takes that
  // end's value, and 0.25 of the way from 0 to 200 gives 50. With one source row, every output row
  // is the same.
  const RgbaImage got = decode::resize_area(image_of(src), 4, 3);
  const uint8_t want_red[4] = {0, 50, 150, 200};  // centres at -0.25, 0.25, 0.75, 1.25
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(got.data()[(y * 4 + x) * 4], want_red[x]) << x << "," << y;
      EXPECT_EQ(got.data()[(y * 4 + x) * 4 + 3], 255);
    }
  }
}

TEST(ReducedJpeg, DecodesAtTheLargestReductionThatKeepsBothSidesAtLeastTheFittedSize) {
  struct Case {
    uint32_t w, h, min_w, min_h, want_w, want_h;
  };
  // With 4000 × 3000 and a minimum of 512 × 384, an eighth (500 × 375) falls short, so a quarter
  // (1000 × 750) is the largest reduction that fits. A picture already below the minimum is
  // decoded whole.
  const Case cases[] = {
      {4000, 3000, 512, 384, 1000, 750},     // 1/8 would give 500 x 375
      {4000, 3000, 2048, 1536, 4000, 3000},  // 1/2 would give 2000
      {4096, 3072, 2048, 1536, 2048, 1536},  // exactly half
      {4096, 3072, 512, 384, 512, 384},      // exactly an eighth
      {300, 200, 512, 341, 300, 200},        // enlarged: no reduction
  };
  for (const Case& c : cases) {
    const gen::Bytes jpeg = gen::encode_jpeg(gen::solid(c.w, c.h, 90, 120, 150));
    // The callback is given the full size and answers with the smallest size the decode may
    // produce.
    auto out = decode::decode_rgba_at_least(jpeg, [&](decode::PixelSize full) {
      EXPECT_EQ(full, (decode::PixelSize{c.w, c.h}));  // limits stay those of the full size
      return decode::PixelSize{c.min_w, c.min_h};
    });
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((decode::PixelSize{out->width(), out->height()}),
              (decode::PixelSize{c.want_w, c.want_h}))
        << c.w << "x" << c.h;
  }
}

TEST(ReducedJpeg, DiffersFromTheFullSizePathByAtMostOneLevelOnAverage) {
  // The noise gives the JPEG real detail, so the two paths cannot agree merely because the picture
  // is flat.
  const gen::Bytes jpeg = gen::encode_jpeg(noisy_scene(4000, 3000, 42), {.quality = 90});
  for (uint32_t box : {512u, 256u}) {
    auto reduced = render_picture(jpeg, box, Reduction::Allow);
    auto full = render_picture(jpeg, box, Reduction::FullSize);
    // Both paths must agree exactly on the fitted size; only pixel values may drift, by at most
    // one level per byte on average.
    ASSERT_TRUE(reduced && full);
    ASSERT_EQ(reduced->width(), full->width());
    ASSERT_EQ(reduced->height(), full->height());
    EXPECT_LE(mean_abs_difference(*reduced, *full), 1.0) << box;
  }
}

TEST(RenderPicture, AnEmbeddedProfileChangesNothing) {
  const gen::Rgba px = gen::scene(120, 80, 3);
  const gen::Bytes icc = gen::linear_rgb_profile();
  // Each pair encodes the same pixels with and without an ICC profile, and the rendered bytes must
  // be identical, so the profile changes nothing.
  const std::pair<gen::Bytes, gen::Bytes> pairs[] = {
      {gen::encode_png(px, {.color = gen::PngColor::Rgb}),
       gen::encode_png(px, {.color = gen::PngColor::Rgb, .icc = icc})},
      {gen::encode_jpeg(px), gen::encode_jpeg(px, {.icc = icc})},
  };
  for (const auto& [plain, with_profile] : pairs) {
    auto a = render_picture(plain, 512);
    auto b = render_picture(with_profile, 512);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size_bytes(), b->size_bytes());
    EXPECT_EQ(std::memcmp(a->data(), b->data(), a->size_bytes()), 0);
  }
}

TEST(RenderPicture, TurnsTheFittedPictureByItsExifOrientation) {
  const gen::Rgba px = gen::scene(400, 300, 8);
  auto upright = render_picture(gen::encode_png(px, {.color = gen::PngColor::Rgb}), 512);
  ASSERT_TRUE(upright);
  ASSERT_EQ(upright->width(), 512u);
  for (uint16_t o = 1; o <= 8; ++o) {
    const gen::Bytes exif = gen::exif_block(true, {gen::orientation_short(true, o)});
    auto got =
        render_picture(gen::encode_png(px, {.color = gen::PngColor::Rgb, .exif = exif}), 512);
    ASSERT_TRUE(got) << o;
    // The expected picture is the upright fitted one turned afterwards, so turning follows
    // fitting, and orientations 5 to 8 swap its 512 × 384 sides.
    const RgbaImage want = decode::apply_orientation(*upright, uint8_t(o));
    EXPECT_EQ(got->width(), o >= 5 ? 384u : 512u) << o;
    EXPECT_EQ(got->height(), o >= 5 ? 512u : 384u) << o;
    ASSERT_EQ(got->size_bytes(), want.size_bytes());
    EXPECT_EQ(std::memcmp(got->data(), want.data(), want.size_bytes()), 0) << o;
  }
}

TEST(RenderPicture, KeepsTransparencyAndGivesOpaquePixelsFullAlpha) {
  gen::Rgba px = gen::solid(64, 64, 10, 20, 30, 255);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 32; x < 64; ++x) px.at(x, y)[3] = 0;
  // The 64 × 64 picture is enlarged to 512 × 512, with its left half opaque and its right half
  // fully transparent.
  auto with_alpha = render_picture(gen::encode_png(px), 512);
  auto opaque = render_picture(gen::encode_jpeg(px), 512);
  ASSERT_TRUE(with_alpha && opaque);
  EXPECT_EQ(with_alpha->data()[3], 255);
  // Byte 511 × 4 + 3 is the alpha of the last pixel on the first row, which lies in the
  // transparent half.
  EXPECT_EQ(with_alpha->data()[(511) * 4 + 3], 0);
  // JPEG carries no alpha, so every fourth byte must be 255.
  for (size_t k = 3; k < opaque->size_bytes(); k += 4) ASSERT_EQ(opaque->data()[k], 255);
}

TEST(RenderPicture, PhotosThatCannotBeDecodedGiveNoPicture) {
  const gen::Bytes jpeg = gen::encode_jpeg(noisy_scene(4000, 3000, 7), {.quality = 90});
  // The JPEG is cut at half its length. The other cases are a HEIC file's opening bytes, a header
  // claiming a huge size, plain text and no bytes at all.
  const gen::Bytes truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
  const gen::Bytes heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                           0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  // A valid PNG header claiming 30000 x 30000 pixels: refused before any pixel buffer exists.
  const gen::Bytes huge = gen::png_claiming_size(30000, 30000);
  const std::string text = "just some text, not a photo\n";
  const std::pair<const char*, gen::Bytes> cases[] = {
      {"truncated jpeg", truncated},
      {"heic", heic},
      {"30000 x 30000 png", huge},
      {"text", gen::Bytes(text.begin(), text.end())},
      {"empty", {}},
  };
  for (const auto& [what, bytes] : cases) {
    // Neither the reduced path nor the full-size path may produce a picture for any of them.
    EXPECT_FALSE(render_picture(bytes, 512, Reduction::Allow)) << what;
    EXPECT_FALSE(render_picture(bytes, 512, Reduction::FullSize)) << what;
  }
}

}  // namespace
}  // namespace quendry::thumbs
