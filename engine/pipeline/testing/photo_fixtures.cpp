// Generated photos for tests and benchmarks: the scan tests' smooth RGB images and edits, written
// by the shared image writers of engine/decode/testing.
#include "engine/pipeline/testing/photo_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/decode/testing/image_gen.h"

namespace quendry::fixtures {
namespace {

// Widens packed RGB to RGBA with opaque alpha, 3 bytes per pixel in and 4 out. A 2x1 image's 6
// bytes become 8.
decode::testing::Rgba to_rgba(const RgbImage& img) {
  decode::testing::Rgba out{img.width, img.height, decode::testing::Bytes(img.rgb.size() / 3 * 4)};
  for (size_t i = 0, j = 0; i < img.rgb.size(); i += 3, j += 4) {
    out.px[j] = img.rgb[i];
    out.px[j + 1] = img.rgb[i + 1];
    out.px[j + 2] = img.rgb[i + 2];
    out.px[j + 3] = 255;
  }
  return out;
}

}  // namespace

// Each channel gets a 6x6 grid of random control values that is bilinearly interpolated over the
// image, so neighbouring pixels change smoothly. The same seed always yields the same pixels.
RgbImage smooth_image(uint32_t width, uint32_t height, uint32_t seed) {
  constexpr int kGrid = 6;
  std::mt19937 rng(seed * 7919u + 17u);
  float ctrl[3][kGrid][kGrid];
  for (auto& ch : ctrl)
    for (auto& row : ch)
      for (float& v : row) v = static_cast<float>(rng() % 256);
  RgbImage img{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    // Maps row 0 to grid row 0 and the last row to grid row 5; for height 11, y=5 gives gy=2.5.
    // max(height-1, 1) avoids dividing by zero for a one-row image.
    const float gy =
        static_cast<float>(y) * (kGrid - 1) / static_cast<float>(std::max(height - 1, 1u));
    // Capping y0 at kGrid-2 keeps y0+1 inside the grid. On the last row gy=5 gives y0=4 and fy=1,
    // which selects the last control row alone.
    const int y0 = std::min(static_cast<int>(gy), kGrid - 2);
    const float fy = gy - static_cast<float>(y0);
    for (uint32_t x = 0; x < width; ++x) {
      const float gx =
          static_cast<float>(x) * (kGrid - 1) / static_cast<float>(std::max(width - 1, 1u));
      const int x0 = std::min(static_cast<int>(gx), kGrid - 2);
      const float fx = gx - static_cast<float>(x0);
      for (int c = 0; c < 3; ++c) {
        const auto& g = ctrl[c];
        float v = (g[y0][x0] * (1 - fx) + g[y0][x0 + 1] * fx) * (1 - fy) +
                  (g[y0 + 1][x0] * (1 - fx) + g[y0 + 1][x0 + 1] * fx) * fy;
        // Interpolated values already lie between control values in 0..255; the clamp only guards
        // float rounding before truncation.
        img.rgb[(size_t{y} * width + x) * 3 + static_cast<size_t>(c)] =
            static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  return img;
}

// Bilinear resampling that aligns pixel centres, so the source and output images span the same
// area.
RgbImage resize(const RgbImage& img, uint32_t width, uint32_t height) {
  RgbImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    // Scaling 4 rows to 2, output row 0 lands at source 0.5 and blends rows 0 and 1 equally.
    // Scaling 2 rows to 4, row 0 lands at -0.25.
    const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(img.height) /
                         static_cast<float>(height) -
                     0.5f;
    // Negative positions at the top edge clamp to row 0, and the fy clamp then turns -0.25 into 0,
    // so edge rows copy the border row.
    const int y0 =
        std::clamp(static_cast<int>(std::floor(sy)), 0, static_cast<int>(img.height) - 1);
    // The last source row pairs with itself instead of reading past the image.
    const int y1 = std::min(y0 + 1, static_cast<int>(img.height) - 1);
    const float fy = std::clamp(sy - static_cast<float>(y0), 0.0f, 1.0f);
    for (uint32_t x = 0; x < width; ++x) {
      const float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(img.width) /
                           static_cast<float>(width) -
                       0.5f;
      const int x0 =
          std::clamp(static_cast<int>(std::floor(sx)), 0, static_cast<int>(img.width) - 1);
      const int x1 = std::min(x0 + 1, static_cast<int>(img.width) - 1);
      const float fx = std::clamp(sx - static_cast<float>(x0), 0.0f, 1.0f);
      for (size_t c = 0; c < 3; ++c) {
        auto px = [&](int yy, int xx) {
          return static_cast<float>(
              img.rgb[(static_cast<size_t>(yy) * img.width + static_cast<size_t>(xx)) * 3 + c]);
        };
        float v = (px(y0, x0) * (1 - fx) + px(y0, x1) * fx) * (1 - fy) +
                  (px(y1, x0) * (1 - fx) + px(y1, x1) * fx) * fy;
        // Adding 0.5 before truncating rounds to the nearest value.
        out.rgb[(size_t{y} * width + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
      }
    }
  }
  return out;
}

// Rotates by 90 degrees counter-clockwise. Width and height swap, but the byte count stays the
// same.
RgbImage rotate_ccw(const RgbImage& img) {
  RgbImage out{img.height, img.width, std::vector<uint8_t>(img.rgb.size())};
  // Output pixel (row r, column c) is input pixel (row c, column width - 1 - r).
  for (uint32_t r = 0; r < out.height; ++r)
    for (uint32_t c = 0; c < out.width; ++c)
      std::memcpy(&out.rgb[(size_t{r} * out.width + c) * 3],
                  &img.rgb[(size_t{c} * img.width + (img.width - 1 - r)) * 3], 3);
  return out;
}

// An orientation of 0 leaves the orientation tag out. The capture-date tags go into the Exif
// sub-directory, and orientation goes into the first directory.
std::vector<uint8_t> exif_block(const ExifFields& f) {
  using decode::testing::ExifEntry;
  std::vector<ExifEntry> ifd0, exif;
  if (f.orientation != 0) ifd0.push_back(decode::testing::orientation_short(true, f.orientation));
  if (f.date_time_original) {
    ExifEntry e = decode::testing::ascii_entry(0x9003, *f.date_time_original);
    // Keeps the same text bytes but types the entry as UNDEFINED instead of ASCII.
    if (f.date_time_original_as_bytes) e.type = 7;  // UNDEFINED
    exif.push_back(std::move(e));
  }
  if (f.date_time_digitized)
    exif.push_back(decode::testing::ascii_entry(0x9004, *f.date_time_digitized));
  return decode::testing::exif_block(true, ifd0, exif);
}

std::vector<uint8_t> encode_jpeg(const RgbImage& img, int quality,
                                 const std::optional<ExifFields>& exif) {
  decode::testing::JpegOptions options;
  options.quality = quality;
  // EXIF is embedded only when fields are given; otherwise the JPEG carries only the writer's
  // defaults.
  if (exif) options.exif = exif_block(*exif);
  return decode::testing::encode_jpeg(to_rgba(img), options);
}

std::vector<uint8_t> encode_png(const RgbImage& img) {
  decode::testing::PngOptions options;
  options.color = decode::testing::PngColor::Rgb;
  return decode::testing::encode_png(to_rgba(img), options);
}

// Builds the PNG by hand instead of with the shared writer: the signature, then IHDR, a single
// IDAT holding every deflated row, and IEND. Each row is filter byte 0 followed by width copies of
// value.
std::vector<uint8_t> encode_png_uniform_grey(uint32_t width, uint32_t height, uint8_t value) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Writes a chunk as a big-endian data length, the type, the data, then a CRC-32. Because start
  // is taken after the length, the CRC covers only the type and data.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(data.size() >> (8 * k)));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  };
  std::vector<uint8_t> ihdr;
  // Width, then height, each as four big-endian bytes.
  for (uint32_t v : {width, height})
    for (int k = 3; k >= 0; --k) ihdr.push_back(static_cast<uint8_t>(v >> (8 * k)));
  // Bit depth 8, colour type 0, then compression, filter and interlace methods all 0.
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
  chunk("IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> row(size_t{width} + 1, value);
  row[0] = 0;  // filter: none
  std::vector<uint8_t> idat;
  std::vector<uint8_t> buf(1 << 16);
  // Runs height+1 times. The extra pass feeds no input and finishes the stream with Z_FINISH.
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // Repeats while deflate fills the whole buffer, since more output may be pending. Only the
    // buffer.size()-avail_out bytes actually written are kept.
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return decode::testing::write_file(path, bytes);
}

}  // namespace quendry::fixtures
