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

#include "engine/decode/decode.h"

namespace quendry::decode {

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  // Bytes the codec will hold at once beside the RGBA output (a coefficient buffer, a frame).
  uint64_t scratch_bytes = 0;
  bool has_alpha = false;
};

// Receives decoded rows one at a time (in the order the codec produces them, each once).
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Where the codec writes row y (width * 4 bytes, or width * 3 for RGB rows), valid until
  // done(y).
  virtual uint8_t* row(uint32_t y) = 0;
  virtual void done(uint32_t y) = 0;
};

// Rows straight into a full-size image.
class FullImageRows final : public RowSink {
 public:
  FullImageRows(uint8_t* base, size_t stride) : base_(base), stride_(stride) {}
  uint8_t* row(uint32_t y) override { return base_ + y * stride_; }
  void done(uint32_t) override {}

 private:
  uint8_t* base_;
  size_t stride_;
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
  // Codecs that produce final rows one by one can hand them over without a full-size buffer.
  virtual bool streams_rows() const { return false; }
  virtual Result<void, DecodeFailure> decode_rows(RowSink&) {
    return err(DecodeFailure{"this decoder does not stream rows"});
  }
  // Codecs of opaque pictures can stream RGB8 rows (width * 3 bytes) instead: a quarter less to
  // write and to read for a caller that has no use for alpha. The colour values are those of
  // the RGBA8 rows.
  virtual bool streams_rgb_rows() const { return false; }
  virtual Result<void, DecodeFailure> decode_rgb_rows(RowSink&) {
    return err(DecodeFailure{"this decoder does not stream RGB rows"});
  }
  // Codecs that can decode at a reduced scale (JPEG's scaled inverse DCT: 1/2, 1/4, 1/8) pick
  // the smallest one whose sides are both at least min_width x min_height; every later decode
  // then writes that size. Called after read_info and before any decode; answers the size
  // the decodes will write (the full size when no scale fits), or 0 x 0 from a codec that
  // cannot reduce.
  virtual PixelSize reduce_to_at_least(uint32_t min_width, uint32_t min_height);
};

struct Format {
  const char* name;
  bool (*sniff)(std::span<const uint8_t> bytes);
  std::unique_ptr<Codec> (*make)(std::span<const uint8_t> bytes);
};

// A codec whose header has passed the size checks, with its embedded profile.
struct PreparedDecode {
  std::unique_ptr<Codec> codec;
  ImageInfo info;  // the full size: every limit is judged on it
  std::vector<uint8_t> icc;
  PixelSize output;  // what decode_prepared writes: the full size unless reduced
};

// Sniffs the format, reads the header and checks the decode limit.
Result<PreparedDecode, DecodeFailure> prepare_decode(std::span<const uint8_t> bytes);
Result<PreparedDecode, DecodeFailure> prepare_decode_with(const Format& format,
                                                          std::span<const uint8_t> bytes);
// Lets a codec that can decode at a reduced scale do so, keeping both sides at least
// min_width x min_height (see Codec::reduce_to_at_least); sets `prepared.output`.
void reduce_prepared(PreparedDecode& prepared, uint32_t min_width, uint32_t min_height);
// Writes a prepared image in full into `image` (allocated by the caller to `prepared.output`;
// any other size is refused).
Result<void, DecodeFailure> decode_prepared(PreparedDecode& prepared, RgbaImage& image);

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
// The text of a Little CMS version number as the library encodes it.
std::string lcms_version_text(int encoded);

}  // namespace quendry::decode
