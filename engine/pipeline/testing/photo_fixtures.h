// Generated photos for the scan tests and benchmarks: smooth random RGB images, JPEG and PNG
// encoders with an optional EXIF block (orientation, capture dates), and the edits that make
// near-duplicates (resize, quarter turn).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendry::fixtures {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // row-major, 3 bytes per pixel
};

// A smooth random image: per-channel control values on a coarse grid, interpolated. Distinct
// seeds give images far apart in fingerprint space; the content survives resizing and
// recompression.
RgbImage smooth_image(uint32_t width, uint32_t height, uint32_t seed);

// Bilinear resample to the given size.
RgbImage resize(const RgbImage& img, uint32_t width, uint32_t height);

// The image turned 90 degrees counter-clockwise (stored this way with EXIF orientation 6, it
// displays upright).
RgbImage rotate_ccw(const RgbImage& img);

struct ExifFields {
  uint16_t orientation = 0;                        // 0: no orientation field
  std::optional<std::string> date_time_original;   // tag 0x9003, ASCII
  std::optional<std::string> date_time_digitized;  // tag 0x9004, ASCII
  bool date_time_original_as_bytes = false;        // store 0x9003 with type UNDEFINED
};

// The TIFF-structured EXIF block (little-endian), without the "Exif\0\0" prefix.
std::vector<uint8_t> exif_block(const ExifFields& fields);

std::vector<uint8_t> encode_jpeg(const RgbImage& img, int quality,
                                 const std::optional<ExifFields>& exif = std::nullopt);
std::vector<uint8_t> encode_png(const RgbImage& img);

// An 8-bit grey PNG of one value, streamed row by row: huge dimensions in a small file without
// a full-size buffer.
std::vector<uint8_t> encode_png_uniform_grey(uint32_t width, uint32_t height, uint8_t value);

// Writes the bytes to the path, creating parent folders; false on failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quendry::fixtures
