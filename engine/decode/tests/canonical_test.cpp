// canonicalize: compositing on black, orientation, the 32 x 32 resize, ICC conversion, and
// failures for content that is not a supported image.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"
#include "engine/decode/resize.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::decode {
namespace {

using testing::Bytes;
using testing::linear_rgb_profile;
using testing::Rgba;

int max_diff(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return a.size() == b.size() ? m : 1000;
}

CanonicalImage canon_ok(const Bytes& file, Orientation o = Orientation::Apply) {
  auto r = canonicalize(file, o);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  return r.ok() ? r.value() : CanonicalImage{};
}

TEST(CanonicalTest, CompositesStraightAlphaOnBlack) {
  struct Case {
    uint8_t in[4];
    uint8_t out[3];
  } cases[] = {
      {{255, 255, 255, 0}, {0, 0, 0}},      // fully transparent: black whatever the colour
      {{17, 200, 99, 255}, {17, 200, 99}},  // opaque: kept exactly
      {{255, 0, 64, 128}, {128, 0, 32}},    // (C * A + 127) div 255
      {{1, 254, 255, 1}, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    Rgba img = testing::solid(1, 1, c.in[0], c.in[1], c.in[2], c.in[3]);
    CanonicalImage out = canon_ok(testing::encode_png(img, {.color = testing::PngColor::Rgba}));
    for (size_t i = 0; i < kCanonicalBytes; i += 4) {
      ASSERT_EQ(out.rgba[i], c.out[0]);
      ASSERT_EQ(out.rgba[i + 1], c.out[1]);
      ASSERT_EQ(out.rgba[i + 2], c.out[2]);
      ASSERT_EQ(out.rgba[i + 3], 255);
    }
  }
}

// A 3 x 2 image with distinct pixels, identified by their red value (stored row-major 1..6).
RgbaImage six_pixels() {
  RgbaImage img = RgbaImage::allocate(3, 2);
  for (uint8_t i = 0; i < 6; ++i) {
    uint8_t* p = img.data() + i * 4;
    p[0] = static_cast<uint8_t>(i + 1), p[1] = 0, p[2] = 0, p[3] = 255;
  }
  return img;
}

TEST(CanonicalTest, ApplyOrientationFollowsTheExifMeaning) {
  // Stored:  1 2 3
  //          4 5 6
  struct Case {
    int orientation;
    uint32_t w, h;
    std::vector<uint8_t> reds;
  } cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {9, 3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}}, {4, 3, 2, {4, 5, 6, 1, 2, 3}},
      {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}}, {7, 2, 3, {6, 3, 5, 2, 4, 1}},
      {8, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  const RgbaImage img = six_pixels();
  for (const auto& c : cases) {
    RgbaImage out = apply_orientation(img, static_cast<uint8_t>(c.orientation));
    ASSERT_EQ(out.width(), c.w) << c.orientation;
    ASSERT_EQ(out.height(), c.h) << c.orientation;
    std::vector<uint8_t> reds;
    for (size_t i = 0; i < 6; ++i) reds.push_back(out.data()[i * 4]);
    EXPECT_EQ(reds, c.reds) << "orientation " << c.orientation;
  }
}

Rgba to_rgba(const RgbaImage& img) {
  return Rgba{img.width(), img.height(), Bytes(img.data(), img.data() + img.size_bytes())};
}

TEST(CanonicalTest, OrientedFileMatchesTheUprightPicture) {
  // Every orientation: a file stored turned, with its EXIF tag, canonicalises to the picture
  // that was stored upright, and reports the tag either way.
  Rgba upright = testing::scene(90, 60, 7);
  RgbaImage up = RgbaImage::allocate(upright.width, upright.height);
  std::copy(upright.px.begin(), upright.px.end(), up.data());
  const CanonicalImage want = canon_ok(testing::encode_png(upright));
  // The stored image S must satisfy apply_orientation(S, o) == upright; undo each turn.
  const uint8_t inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  for (uint8_t o = 1; o <= 8; ++o) {
    Rgba stored = to_rgba(apply_orientation(up, inverse[o]));
    Bytes exif = testing::exif_block(true, {testing::orientation_short(true, o)});
    Bytes file = testing::encode_png(stored, {.exif = exif});
    CanonicalImage got = canon_ok(file);
    EXPECT_EQ(got.orientation, o);
    EXPECT_LE(max_diff(got.rgba, want.rgba), 1) << "orientation " << int(o);
    CanonicalImage as_stored = canon_ok(file, Orientation::Ignore);
    EXPECT_EQ(as_stored.orientation, o);
    EXPECT_EQ(max_diff(as_stored.rgba, canon_ok(testing::encode_png(stored)).rgba), 0);
  }
}

TEST(CanonicalTest, JpegWithOrientationSixMatchesTheUprightJpeg) {
  Rgba upright = testing::scene(480, 640, 3);
  RgbaImage up = RgbaImage::allocate(upright.width, upright.height);
  std::copy(upright.px.begin(), upright.px.end(), up.data());
  Rgba stored = to_rgba(apply_orientation(up, 8));  // turning it by 6 gives the upright picture
  Bytes exif = testing::exif_block(false, {testing::orientation_short(false, 6)});
  CanonicalImage turned = canon_ok(testing::encode_jpeg(stored, {.quality = 95, .exif = exif}));
  CanonicalImage plain = canon_ok(testing::encode_jpeg(upright, {.quality = 95}));
  EXPECT_EQ(turned.orientation, 6);
  EXPECT_EQ(plain.orientation, 1);
  EXPECT_LE(max_diff(turned.rgba, plain.rgba), 4);
  // Unapplied, the image stays as stored and differs clearly from the upright one.
  CanonicalImage raw =
      canon_ok(testing::encode_jpeg(stored, {.quality = 95, .exif = exif}), Orientation::Ignore);
  EXPECT_EQ(raw.orientation, 6);
  EXPECT_GT(max_diff(raw.rgba, plain.rgba), 40);
}

TEST(CanonicalTest, AnySizeBecomesThirtyTwoSquare) {
  // 1 x 1 fills every pixel with its colour; 10000 x 10 keeps a left-to-right ramp in every
  // row, squashed, not cropped.
  CanonicalImage one = canon_ok(testing::encode_png(testing::solid(1, 1, 9, 99, 199)));
  for (size_t i = 0; i < kCanonicalBytes; i += 4) {
    ASSERT_EQ((std::vector<uint8_t>{one.rgba[i], one.rgba[i + 1], one.rgba[i + 2]}),
              (std::vector<uint8_t>{9, 99, 199}));
  }
  Rgba wide = testing::solid(10000, 10, 0, 0, 0);
  for (uint32_t x = 0; x < 10000; ++x) {
    for (uint32_t y = 0; y < 10; ++y) wide.at(x, y)[0] = static_cast<uint8_t>(x * 256 / 10000);
  }
  CanonicalImage w = canon_ok(testing::encode_png(wide));
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const int expect = static_cast<int>((x + 0.5) * 256 / 32 - 0.5);
      EXPECT_NEAR(w.rgba[(y * 32 + x) * 4], expect, 3) << x << "," << y;
    }
  }
}

TEST(CanonicalTest, ResizeAveragesEverySourcePixelWhenShrinking) {
  // A one-pixel-wide line every 8 columns: a point sampler would see all or nothing; the tent
  // sees one eighth of the energy in every output column.
  const uint32_t w = 256, h = 256;
  std::vector<uint8_t> src(size_t{w} * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += 8) src[(y * w + x) * 4] = 255;
  }
  std::vector<uint8_t> out = resize_triangle(src.data(), w, h, w * 4, 32, 32);
  // Away from the edges (where the tent is cut off and renormalised) every column sees 1/8.
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 1; x < 31; ++x) EXPECT_NEAR(out[(y * 32 + x) * 4], 32, 2) << x << "," << y;
    EXPECT_GT(out[y * 32 * 4], 0);
    EXPECT_GT(out[(y * 32 + 31) * 4], 0);
  }
}

// Opaque rows given as RGB must resize to exactly the bytes of the same rows given as RGBA,
// on both the narrow and the very wide path, whatever the content.
TEST(CanonicalTest, RgbRowsResizeToTheRgbaResult) {
  const struct { uint32_t w, h; } sizes[] = {{97, 61}, {4000, 40}, {70001, 3}, {20, 9}};
  uint32_t seed = 7;
  for (const auto& size : sizes) {
    const size_t n = size_t{size.w} * size.h;
    std::vector<uint8_t> rgba(n * 4), rgb(n * 3);
    for (size_t p = 0; p < n; ++p) {
      for (size_t c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        rgba[p * 4 + c] = rgb[p * 3 + c] = static_cast<uint8_t>(seed >> 24);
      }
      rgba[p * 4 + 3] = 255;
    }
    TentResizer as_rgb(size.w, size.h, 32, 32, 3);
    for (uint32_t y = 0; y < size.h; ++y) as_rgb.add_row(y, &rgb[size_t{y} * size.w * 3]);
    EXPECT_EQ(as_rgb.finish(), resize_triangle(rgba.data(), size.w, size.h, size.w * 4, 32, 32))
        << size.w << " x " << size.h;
  }
}

// Canonical decoding streams rows straight into the resize, a batch at a time (JPEG rows as
// RGB when the picture is opaque and has no profile); it must give the bytes of the
// whole-image decode resized row by row.
TEST(CanonicalTest, StreamedJpegMatchesTheWholeImageDecode) {
  const Rgba pic = testing::scene(203, 157, 3);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"baseline", testing::encode_jpeg(pic)},
      {"progressive", testing::encode_jpeg(pic, {.progressive = true})},
      {"grayscale", testing::encode_jpeg(pic, {.grayscale = true})},
      {"cmyk", testing::encode_jpeg(pic, {.cmyk = true})},
      {"smaller than the result", testing::encode_jpeg(testing::scene(20, 9, 5))},
      {"png rows", testing::encode_png(pic)},
  };
  for (const auto& c : cases) {
    auto full = decode_full_rgba(c.file);
    ASSERT_TRUE(full.ok()) << c.what;
    const RgbaImage& img = full->image;
    const std::vector<uint8_t> expect =
        resize_triangle(img.data(), img.width(), img.height(), img.stride(), 32, 32);
    CanonicalImage got = canon_ok(c.file, Orientation::Ignore);
    EXPECT_EQ(max_diff(got.rgba, expect), 0) << c.what;
  }
}

TEST(CanonicalTest, EmbeddedProfileConvertsToSrgb) {
  // Linear-light grey 64 is about sRGB 137; the profile must be applied in every container that
  // carries one.
  Bytes icc = linear_rgb_profile();
  Rgba grey = testing::solid(4, 4, 64, 64, 64);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"png iCCP", testing::encode_png(grey, {.color = testing::PngColor::Rgb, .icc = icc})},
      {"jpeg APP2", testing::encode_jpeg(grey, {.quality = 100, .icc = icc})},
      {"webp ICCP", testing::encode_webp(grey, {.icc = icc})},
  };
  for (const auto& c : cases) {
    CanonicalImage out = canon_ok(c.file);
    EXPECT_TRUE(out.icc_converted) << c.what;
    EXPECT_NEAR(out.rgba[0], 137, 3) << c.what;
    EXPECT_EQ(out.rgba[3], 255) << c.what;
  }
}

TEST(CanonicalTest, UnusableProfileLeavesColoursAsDecoded) {
  Rgba px = testing::solid(4, 4, 64, 128, 192);
  Bytes garbage(300, 0x5A);
  Bytes truncated = linear_rgb_profile();
  truncated.resize(truncated.size() / 2);
  for (const Bytes& icc : {garbage, truncated}) {
    CanonicalImage out =
        canon_ok(testing::encode_png(px, {.color = testing::PngColor::Rgb, .icc = icc}));
    EXPECT_FALSE(out.icc_converted);
    EXPECT_EQ(out.rgba[0], 64);
    EXPECT_EQ(out.rgba[1], 128);
    EXPECT_EQ(out.rgba[2], 192);
  }
  std::vector<uint8_t> rgba = {1, 2, 3, 4};
  EXPECT_FALSE(icc_to_srgb(garbage, rgba));
  EXPECT_EQ(rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(CanonicalTest, IccConversionKeepsAlpha) {
  Bytes icc = linear_rgb_profile();
  std::vector<uint8_t> rgba = {64, 64, 64, 7, 0, 0, 0, 200};
  ASSERT_TRUE(icc_to_srgb(icc, rgba));
  EXPECT_EQ(rgba[3], 7);
  EXPECT_EQ(rgba[7], 200);
  EXPECT_NEAR(rgba[0], 137, 3);
}

TEST(CanonicalTest, ConcurrentCallsGiveTheSingleThreadedResults) {
  // Four workers decode at once in a scan: no decoder, profile context or error handler may be
  // shared between calls.
  const Rgba photo = testing::scene(40, 30, 6);
  Bytes icc = linear_rgb_profile();
  const std::vector<Bytes> files = {
      testing::encode_jpeg(photo, {.icc = icc}),
      testing::encode_png(photo, {.icc = icc}),
      testing::encode_tiff(photo, {.tiled = true}),
      testing::encode_webp(photo),
      testing::encode_gif(2, 1, {0, 0, 0, 255, 255, 255}, {{0, 0, 2, 1, {0, 1}, false, -1}}),
      testing::encode_bmp24(photo),
      Bytes{'x'}};
  std::vector<std::string> expected;
  for (const Bytes& f : files) {
    auto r = canonicalize_oriented(f);
    expected.push_back(r.ok() ? std::string(r->rgba.begin(), r->rgba.end()) : r.error().text);
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const size_t i = static_cast<size_t>(t + round) % files.size();
        auto r = canonicalize_oriented(files[i]);
        const std::string got =
            r.ok() ? std::string(r->rgba.begin(), r->rgba.end()) : r.error().text;
        if (got != expected[i]) ++mismatches;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(CanonicalTest, EmptyAndUnknownContentFail) {
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"one byte", Bytes{0xFF}},
      {"JPEG signature only", Bytes{0xFF, 0xD8, 0xFF}},
      {"PNG signature only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {"RIFF that is not WebP", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
  };
  for (const auto& c : cases) {
    auto r = canonicalize(c.file, Orientation::Apply);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().display().rfind("decode failure: ", 0), 0u) << c.what;
    EXPECT_FALSE(r.error().text.empty()) << c.what;
  }
}

// The descriptor rebuilt from what the libraries the build links against say of themselves:
// the head, the six sections in their order with their fixed texts, one line of at most 600
// characters.
TEST(CanonicalTest, DescriptorIsRebuiltFromTheLinkedLibraries) {
  auto dotted = [](int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  };
  constexpr int jpeg = LIBJPEG_TURBO_VERSION_NUMBER;
  const int webp = WebPGetDecoderVersion();
  const int demux = WebPGetDemuxVersion();
  std::string tiff = TIFFGetVersion();  // "LIBTIFF, Version 4.5.0\n..."
  tiff = tiff.substr(0, tiff.find('\n'));
  tiff = tiff.substr(tiff.rfind(' ') + 1);

  const std::string expected =
      "brevalith-canonicalize/1: decode=quendry-decode/1+512MiB(jpeg:libjpeg-turbo-" +
      dotted(jpeg / 1000000, jpeg / 1000 % 1000, jpeg % 1000) + ",png:libpng-" +
      png_get_libpng_ver(nullptr) + ",webp:libwebp-" +
      dotted(webp >> 16, (webp >> 8) & 0xFF, webp & 0xFF) + "+demux-" +
      dotted(demux >> 16, (demux >> 8) & 0xFF, demux & 0xFF) + ",gif:giflib-" +
      dotted(GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE) + ",bmp:internal,tiff:libtiff-" + tiff +
      ";first-frame,straight-alpha,unoriented,full-image-always-never-thumbnail)"
      " | working-space=rgba8-post-decode"
      " | icc=lcms2-" +
      lcms_version_text(cmsGetEncodedCMMversion()) +
      ":perceptual(perceptual->sRGB; untagged/unparseable=passthrough; alpha-untouched)"
      " | alpha=straight,composite-black:(x*a+127)/255,A:=255"
      " | orient=exif-0x0112(parser=quendry-exif/1):1-8-normalized,container-transforms-ignored,"
      "applied-here"
      " | resize=rgba8:tent-exact/1:32x32:triangle";
  const std::string& d = canonical_decode_descriptor();
  EXPECT_EQ(d, expected);
  EXPECT_LE(d.size(), 600u);
  EXPECT_EQ(d.find_first_of("\r\n"), std::string::npos);
}

TEST(CanonicalTest, EveryLittleCmsReleaseHasItsOwnText) {
  struct Case {
    int encoded;
    const char* text;
  } cases[] = {{2140, "2.14"}, {2131, "2.13.1"}, {2130, "2.13"}, {2050, "2.5"}, {2161, "2.16.1"}};
  for (const auto& c : cases) EXPECT_EQ(lcms_version_text(c.encoded), c.text) << c.encoded;
}

}  // namespace
}  // namespace quendry::decode
