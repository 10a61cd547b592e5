// Generated photos for tests and benchmarks.
#include "crates/pipeline/testing/photo_fixtures.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace quendry::fixtures {
namespace {

// Appends v low byte first (little-endian), the byte order the "II" header in exif_block declares;
// 0x0112 is stored as 12 01.
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Appends the four bytes of v, least significant first, in the same little-endian order as put16.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// One TIFF directory entry: count is the number of values of `type`, and data holds their encoded
// bytes. The length of data decides whether write_ifd stores it inline or after the table.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> data;  // the value bytes
};

// Writes one IFD at `offset` (entries sorted by tag), its out-of-line values after it.
void write_ifd(std::vector<uint8_t>& out, uint32_t offset, const std::vector<Entry>& entries) {
  // Truncates or zero-pads out so the table starts exactly at offset, and drops anything already
  // past it. In exif_block every IFD0 entry is inline, so IFD0 ends exactly at exif_offset.
  out.resize(offset);
  // Two bytes of entry count, 12 per entry, then a four-byte next-IFD offset; 3 entries give 2 +
  // 36 + 4 = 42.
  const uint32_t table = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  uint32_t extra = offset + table;
  std::vector<uint8_t> values;
  put16(out, static_cast<uint16_t>(entries.size()));
  for (const auto& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    // Values of up to four bytes sit in the entry's own value field, left-aligned and zero-padded
    // to four.
    if (e.data.size() <= 4) {
      std::vector<uint8_t> v = e.data;
      v.resize(4, 0);
      out.insert(out.end(), v.begin(), v.end());
    } else {
      // Larger values are written after the table, and the field holds their offset from out[0],
      // the start of the TIFF header. A 20-byte string is placed at offset + table, and the next
      // such value at 20 bytes past that.
      put32(out, extra + static_cast<uint32_t>(values.size()));
      values.insert(values.end(), e.data.begin(), e.data.end());
      // Odd-length values get a pad byte so the next one starts on an even offset.
      if (values.size() % 2) values.push_back(0);
    }
  }
  // A next-IFD offset of 0 ends the chain.
  put32(out, 0);
  // out is now exactly offset + table long, so the values land where the offsets written above
  // point.
  out.insert(out.end(), values.begin(), values.end());
}

// The NUL terminator is counted in count. Type 7 (UNDEFINED) keeps the same bytes and changes only
// the declared type.
Entry ascii(uint16_t tag, const std::string& s, uint16_t type = 2) {
  std::vector<uint8_t> d(s.begin(), s.end());
  d.push_back(0);
  return {tag, type, static_cast<uint32_t>(d.size()), d};
}

}  // namespace

// A 6x6 grid of random control values per channel is blended bilinearly across the image, so the
// first and last rows and columns fall on grid lines. A given seed always yields the same image,
// because mt19937's sequence is fixed by the standard.
RgbImage smooth_image(uint32_t width, uint32_t height, uint32_t seed) {
  constexpr int kGrid = 6;
  std::mt19937 rng(seed * 7919u + 17u);
  float ctrl[3][kGrid][kGrid];
  for (auto& ch : ctrl)
    for (auto& row : ch)
      for (float& v : row) v = static_cast<float>(rng() % 256);
  RgbImage img{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    // Maps row 0 to grid row 0 and the last row to grid row 5. max(height - 1, 1) keeps a one-row
    // image from dividing by zero, since gy is then 0.
    const float gy =
        static_cast<float>(y) * (kGrid - 1) / static_cast<float>(std::max(height - 1, 1u));
    // y0 is capped at 4 so y0 + 1 stays inside the grid. With height 11, row 10 gives gy = 5, so
    // y0 = 4 and fy = 1.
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
        // Blending values in 0..255 stays in that range; the clamp keeps the cast defined and the
        // cast truncates.
        img.rgb[(size_t{y} * width + x) * 3 + static_cast<size_t>(c)] =
            static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  return img;
}

RgbImage resize(const RgbImage& img, uint32_t width, uint32_t height) {
  RgbImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    // Aligns pixel centres. For 4 to 2 rows, y = 0 gives sy = 0.5, which blends rows 0 and 1
    // equally. For 2 to 4 rows, y = 0 gives sy = -0.25, which is clamped to row 0 with fy = 0.
    const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(img.height) /
                         static_cast<float>(height) -
                     0.5f;
    const int y0 =
        std::clamp(static_cast<int>(std::floor(sy)), 0, static_cast<int>(img.height) - 1);
    // At the last source row y1 equals y0, so edge pixels blend with themselves.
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
        // Adding 0.5 rounds to nearest before the truncating cast.
        out.rgb[(size_t{y} * width + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
      }
    }
  }
  return out;
}

RgbImage rotate_ccw(const RgbImage& img) {
  // Width and height swap; the pixel count is unchanged. A 2x1 image [A B] becomes one column with
  // B on top and A below.
  RgbImage out{img.height, img.width, std::vector<uint8_t>(img.rgb.size())};
  // Output pixel (row r, column c) is input pixel (row c, column width - 1 - r).
  for (uint32_t r = 0; r < out.height; ++r)
    for (uint32_t c = 0; c < out.width; ++c)
      std::memcpy(&out.rgb[(size_t{r} * out.width + c) * 3],
                  &img.rgb[(size_t{c} * img.width + (img.width - 1 - r)) * 3], 3);
  return out;
}

// Builds a little-endian TIFF block. The 8-byte header points to IFD0 at offset 8, and IFD0
// carries the orientation and, when any date is set, a 0x8769 pointer to an Exif IFD placed right
// after it.
std::vector<uint8_t> exif_block(const ExifFields& f) {
  // Byte order "II", the magic number 42, then the IFD0 offset 8.
  std::vector<uint8_t> out = {'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
  std::vector<Entry> ifd0;
  std::vector<Entry> exif;
  // An orientation of 0 means the tag is omitted. Otherwise it is one SHORT (type 3).
  if (f.orientation != 0) {
    std::vector<uint8_t> v;
    put16(v, f.orientation);
    ifd0.push_back({0x0112, 3, 1, v});
  }
  if (f.date_time_original)
    exif.push_back(ascii(0x9003, *f.date_time_original, f.date_time_original_as_bytes ? 7 : 2));
  if (f.date_time_digitized) exif.push_back(ascii(0x9004, *f.date_time_digitized));
  // The pointer entry is counted before it exists because its value depends on IFD0's size. With
  // an orientation and one date, that is 2 entries: 2 + 24 + 4 = 30, so exif_offset is 38.
  const uint32_t ifd0_size =
      2 + 12 * static_cast<uint32_t>(ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
  const uint32_t exif_offset = 8 + ifd0_size;
  if (!exif.empty()) {
    std::vector<uint8_t> v;
    put32(v, exif_offset);
    // Pushed last because 0x8769 is above 0x0112, which keeps the entries sorted as write_ifd
    // needs.
    ifd0.push_back({0x8769, 4, 1, v});
  }
  // IFD0 goes first, because write_ifd resizes out to its offset.
  write_ifd(out, 8, ifd0);
  if (!exif.empty()) write_ifd(out, exif_offset, exif);
  return out;
}

std::vector<uint8_t> encode_jpeg(const RgbImage& img, int quality,
                                 const std::optional<ExifFields>& exif) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);  // a fixture failing to encode ends the test process
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows mem itself; size holds the final length after
  // jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the input fields must be set before it.
  jpeg_set_defaults(&cinfo);
  // TRUE limits quantization values to the baseline range.
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Without the JFIF APP0 marker, the Exif APP1 marker directly follows SOI.
  if (exif) cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // Markers must be written after jpeg_start_compress and before the first scanline.
  if (exif) {
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> block = exif_block(*exif);
    app1.insert(app1.end(), block.begin(), block.end());
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  // Rows are fed one at a time from the packed rgb buffer, width * 3 bytes apart.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&img.rgb[size_t{cinfo.next_scanline} * img.width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The library's buffer is copied out, then released with free.
  std::vector<uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

std::vector<uint8_t> encode_png(const RgbImage& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only computes the needed size. Failure yields an empty
  // vector.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, img.rgb.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  // A row stride of 0 means packed rows of width * 3 bytes.
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, img.rgb.data(), 0, nullptr))
    return {};
  // The second call sets size to the bytes actually written.
  out.resize(size);
  return out;
}

// Builds the PNG by hand with zlib, feeding the same row height times, so the full image is never
// held in memory.
std::vector<uint8_t> encode_png_uniform_grey(uint32_t width, uint32_t height, uint8_t value) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is big-endian and covers data only. The CRC covers the type and data, which is why
  // start is taken after the length.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(data.size() >> (8 * k)));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int k = 3; k >= 0; --k) ihdr.push_back(static_cast<uint8_t>(v >> (8 * k)));
  // Bit depth 8, colour type 0 (greyscale), compression 0, filter method 0, interlace 0.
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
  chunk("IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 9);
  // Each scanline is one filter byte followed by width samples.
  std::vector<uint8_t> row(size_t{width} + 1, value);
  row[0] = 0;  // filter: none
  std::vector<uint8_t> idat;
  std::vector<uint8_t> buf(1 << 16);
  // The extra pass (y == height) feeds no input and uses Z_FINISH to end the stream.
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A completely filled output buffer may mean deflate has more pending, so output is drained
    // until some space is left over.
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

// Errors from creating the folders are ignored, so the return value reflects only the stream state
// after the write.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace quendry::fixtures
