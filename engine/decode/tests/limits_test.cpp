// Hostile headers are refused from their dimensions, before any large allocation, and costly
// structures (thousands of progressive scans, a frame off its screen) are refused early.
#include <gtest/gtest.h>

#include <zlib.h>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::decode {
namespace {

using testing::Bytes;

void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  be32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, uint32_t(crc32(0, &out[start], uInt(data.size() + 4))));
}

Bytes png_claiming(uint32_t w, uint32_t h, uint8_t depth = 8) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  be32(ihdr, w), be32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, 6, 0, 0, 0});
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1});
  png_chunk(png, "IEND", {});
  return png;
}

// A classic little-endian TIFF whose only directory claims w x h RGB pixels in one strip.
Bytes tiff_claiming(uint32_t w, uint32_t h) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  } entries[] = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
                 {273, 4, 1, 8}, {277, 3, 1, 3}, {278, 4, 1, h}, {279, 4, 1, 16}};
  Bytes t = {'I', 'I', 42, 0, 24, 0, 0, 0};
  t.resize(24, 0x55);  // 16 bytes of "pixel data"
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) t.push_back(uint8_t(v >> (8 * i)));
  };
  le(9, 2);
  for (const auto& e : entries) le(e.tag, 2), le(e.type, 2), le(e.count, 4), le(e.value, 4);
  le(0, 4);
  return t;
}

// A still lossless WebP whose header claims w x h (with alpha) and whose data is a few bytes.
Bytes webp_lossless_claiming(uint32_t w, uint32_t h) {
  const uint32_t bits = (w - 1) | (h - 1) << 14 | 1u << 28;
  Bytes vp8l = {
      0x2F, uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24), 0x12, 0x34,
      0x56, 0x78};
  vp8l.push_back(0);  // even length
  auto le32 = [](Bytes& b, size_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  Bytes f = {'R', 'I', 'F', 'F'};
  le32(f, 4 + 8 + vp8l.size());
  f.insert(f.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  le32(f, vp8l.size() - 1);
  f.insert(f.end(), vp8l.begin(), vp8l.end());
  return f;
}

// An RLE8 BMP of w x h whose data ends the bitmap at once: a legal, tiny file of any size.
Bytes bmp_rle_claiming(uint32_t w, uint32_t h) {
  Bytes f(14 + 40 + 1024 + 2, 0);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  le32(2, uint32_t(f.size())), le32(10, 14 + 40 + 1024);
  le32(14, 40), le32(18, w), le32(22, h);
  f[26] = 1, f[28] = 8, f[30] = 1;  // one plane, 8 bits, RLE8
  f[f.size() - 1] = 1;              // 00 01: end of bitmap
  return f;
}

TEST(LimitsTest, HugeHeadersInTinyFilesAreRefusedByTheLimit) {
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"png 60000 x 60000", png_claiming(60000, 60000)},
      {"tiff 60000 x 60000", tiff_claiming(60000, 60000)},
      {"png 2^31-1 wide", png_claiming(0x7FFFFFFF, 1)},
      // The RGBA rows fit (just) but libpng's own two rows of the widest pixel do not.
      {"png 16-bit 2^27 wide", png_claiming(1u << 27, 1, 16)},
      {"png 8-bit 2^27-16 wide", png_claiming((1u << 27) - 16, 1)},
      // 324 MB of RGBA, and libwebp decodes a lossless frame into as much ARGB of its own.
      {"webp lossless 9000 x 9000", webp_lossless_claiming(9000, 9000)},
      // Its RGBA fits, but shrinking 2^27 columns to 32 takes about 1 GiB of tent weights.
      {"bmp rle 2^27-64 x 1", bmp_rle_claiming((1u << 27) - 64, 1)},
  };
  for (const auto& c : cases) {
    auto r = decode_full_rgba(c.file);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().text.find("512 MiB"), std::string::npos)
        << c.what << ": " << r.error().text;
  }
}

// A codec that reports whatever header its input spells out: width, height and scratch bytes
// as three little-endian 64-bit numbers. It never decodes.
class HeaderOnlyCodec final : public Codec {
 public:
  explicit HeaderOnlyCodec(std::span<const uint8_t> b) : b_(b) {}
  Result<ImageInfo, DecodeFailure> read_info() override {
    auto at = [&](size_t i) {
      uint64_t v = 0;
      for (size_t k = 0; k < 8; ++k) v |= uint64_t{b_[i * 8 + k]} << (8 * k);
      return v;
    };
    return ImageInfo{uint32_t(at(0)), uint32_t(at(1)), at(2), false};
  }
  std::vector<uint8_t> icc_profile() override { return {}; }
  Result<void, DecodeFailure> decode(uint8_t*) override { return err(DecodeFailure{"unused"}); }

 private:
  std::span<const uint8_t> b_;
};

Bytes header_of(uint64_t w, uint64_t h, uint64_t scratch) {
  Bytes b;
  for (uint64_t v : {w, h, scratch}) {
    for (int k = 0; k < 8; ++k) b.push_back(uint8_t(v >> (8 * k)));
  }
  return b;
}

TEST(LimitsTest, TheLimitHoldsForEverySizeAHeaderCanClaim) {
  const Format fake{"header-only", [](std::span<const uint8_t>) { return true; },
                    [](std::span<const uint8_t> b) -> std::unique_ptr<Codec> {
                      return std::make_unique<HeaderOnlyCodec>(b);
                    }};
  struct Case {
    const char* what;
    uint64_t w, h, scratch;
    bool allowed;
  } cases[] = {
      // width x height x 4 is exactly 2^64 here: a 64-bit product wraps to 0.
      {"2^31 x 2^31", 1ull << 31, 1ull << 31, 0, false},
      {"2^32-1 x 2^32-1", 0xFFFFFFFF, 0xFFFFFFFF, 0, false},
      {"2^30 x 2^32-1", 1ull << 30, 0xFFFFFFFF, 0, false},
      {"500 MiB of pixels", 1ull << 13, 16000, 0, true},
      {"the limit's pixels and one scratch byte", 1ull << 13, 1ull << 14, 1, false},
      {"scratch alone over the limit", 1, 1, kDecodeLimitBytes, false},
      {"scratch near 2^64", 1, 1, ~0ull, false},
  };
  for (const auto& c : cases) {
    auto r = prepare_decode_with(fake, header_of(c.w, c.h, c.scratch));
    EXPECT_EQ(r.ok(), c.allowed) << c.what;
    if (!c.allowed && !r.ok()) {
      EXPECT_NE(r.error().text.find("512 MiB"), std::string::npos) << c.what;
    }
  }
}

TEST(LimitsTest, JustUnderTheLimitIsDecodedNotRefused) {
  // 8192 x 8192 RGBA is 256 MiB: allowed. (Its data is missing, so it fails later, in libpng.)
  auto r = decode_full_rgba(png_claiming(8192, 8192));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.find("512 MiB"), std::string::npos) << r.error().text;
  // Twice 256 MB and the cache rows stay under 512 MiB.
  r = decode_full_rgba(webp_lossless_claiming(8000, 8000));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.find("512 MiB"), std::string::npos) << r.error().text;
}

TEST(LimitsTest, JpegWithThousandsOfScansIsRefused) {
  // A progressive JPEG whose first (DC) scan is repeated 3000 times.
  Bytes jpeg = testing::encode_jpeg(testing::scene(16, 16, 1), {.progressive = true});
  size_t sos = 0, next = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      if (sos == 0) {
        sos = i;
      } else {
        next = i;
        break;
      }
    }
  }
  ASSERT_GT(next, sos);
  Bytes scan(jpeg.begin() + long(sos), jpeg.begin() + long(next));
  Bytes bomb(jpeg.begin(), jpeg.begin() + long(next));
  for (int i = 0; i < 3000; ++i) bomb.insert(bomb.end(), scan.begin(), scan.end());
  bomb.insert(bomb.end(), jpeg.begin() + long(next), jpeg.end());
  auto r = decode_full_rgba(bomb);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text.find("scans"), std::string::npos) << r.error().text;
  ASSERT_TRUE(decode_full_rgba(jpeg).ok());
}

TEST(LimitsTest, GifFrameOutsideItsScreenIsRefused) {
  const std::vector<uint8_t> palette = {0, 0, 0, 255, 255, 255};
  struct Case {
    const char* what;
    testing::GifFrame frame;
  } cases[] = {
      {"wider than the screen", {0, 0, 9, 4, Bytes(36, 1), false, -1}},
      {"offset past the edge", {5, 0, 4, 4, Bytes(16, 1), false, -1}},
  };
  for (const auto& c : cases) {
    auto r = decode_full_rgba(testing::encode_gif(8, 4, palette, {c.frame}));
    EXPECT_FALSE(r.ok()) << c.what;
  }
  EXPECT_TRUE(
      decode_full_rgba(testing::encode_gif(8, 4, palette, {{4, 0, 4, 4, Bytes(16, 1), false, -1}}))
          .ok());
}

}  // namespace
}  // namespace quendry::decode
