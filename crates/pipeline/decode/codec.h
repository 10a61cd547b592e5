// The decoder layer's private interface: one Codec per format, found by sniffing the content.
// The public entry point checks dimensions and the memory limit once, then lets the codec write
// RGBA8 into a buffer it allocated; codecs never allocate full-size pixel buffers of their own
// without declaring them as scratch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crates/pipeline/decode/decode.h"

namespace quendry::decode {

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  // Bytes the codec will hold at once beside the RGBA output (a coefficient buffer, a frame).
  uint64_t scratch_bytes = 0;
  bool has_alpha = false;
};

class Codec {
 public:
  virtual ~Codec() = default;
  // Reads as far as the dimensions; nothing of pixel size is allocated yet.
  virtual Result<ImageInfo, DecodeFailure> read_info() = 0;
  // The embedded ICC profile, empty when there is none or it cannot be read.
  virtual std::vector<uint8_t> icc_profile() = 0;
  // Writes every pixel of the width x height RGBA8 image (stride width * 4).
  virtual Result<void, DecodeFailure> decode(uint8_t* rgba) = 0;
};

struct Format {
  const char* name;
  bool (*sniff)(std::span<const uint8_t> bytes);
  std::unique_ptr<Codec> (*make)(std::span<const uint8_t> bytes);
};

// The formats in sniffing order.
std::span<const Format> formats();
const Format* find_format(std::string_view name);

// The public decode with the format chosen by the caller (the fuzz targets use it).
Result<FullImage, DecodeFailure> decode_full_with(const Format& format,
                                                  std::span<const uint8_t> bytes);

bool sniff_jpeg(std::span<const uint8_t> b);
bool sniff_png(std::span<const uint8_t> b);
bool sniff_gif(std::span<const uint8_t> b);
bool sniff_webp(std::span<const uint8_t> b);
bool sniff_bmp(std::span<const uint8_t> b);
bool sniff_tiff(std::span<const uint8_t> b);
std::unique_ptr<Codec> make_jpeg_codec(std::span<const uint8_t> bytes);
std::unique_ptr<Codec> make_png_codec(std::span<const uint8_t> bytes);
std::unique_ptr<Codec> make_gif_codec(std::span<const uint8_t> bytes);
std::unique_ptr<Codec> make_webp_codec(std::span<const uint8_t> bytes);
std::unique_ptr<Codec> make_bmp_codec(std::span<const uint8_t> bytes);
std::unique_ptr<Codec> make_tiff_codec(std::span<const uint8_t> bytes);

// Library versions for the descriptor, as each library reports itself.
std::string jpeg_library_version();
std::string png_library_version();
std::string gif_library_version();
std::string webp_library_version();
std::string tiff_library_version();
std::string lcms_library_version();

}  // namespace quendry::decode
