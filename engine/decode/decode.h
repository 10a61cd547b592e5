// The canonical decode: photo bytes in, a 32 x 32 opaque sRGB RGBA image out, plus the full-size
// RGBA8 decode and the orientation helpers that thumbnails share with it. Pure functions of the
// bytes: no file name, no shared state between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/result.h"

namespace quendry::decode {

// A single call may need at most this much memory for pixels, judged from the header's
// dimensions before any pixel buffer exists.
inline constexpr uint64_t kDecodeLimitBytes = 536'870'912;  // 512 MiB

inline constexpr uint32_t kCanonicalSide = 32;
inline constexpr size_t kCanonicalBytes = kCanonicalSide * kCanonicalSide * 4;

struct DecodeFailure {
  std::string text;
  // "decode failure: <text>"
  std::string display() const { return "decode failure: " + text; }
};

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Straight (not premultiplied) 8-bit RGBA, row-major from the top-left, no padding.
class RgbaImage {
 public:
  RgbaImage() = default;
  // Pixels are uninitialised; the caller writes every byte. Null storage on allocation failure.
  static RgbaImage allocate(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t stride() const { return size_t{width_} * 4; }
  size_t size_bytes() const { return stride() * height_; }
  bool empty() const { return pixels_ == nullptr; }
  uint8_t* data() { return pixels_.get(); }
  const uint8_t* data() const { return pixels_.get(); }
  std::span<uint8_t> bytes() { return {pixels_.get(), size_bytes()}; }
  std::span<const uint8_t> bytes() const { return {pixels_.get(), size_bytes()}; }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::unique_ptr<uint8_t[]> pixels_;
};

// The full-size decode as the thumbnail renderer wants it: sRGB where a profile allowed it,
// alpha kept (straight), not yet turned by the EXIF orientation.
struct FullImage {
  RgbaImage image;
  bool has_alpha = false;  // some pixel may have A < 255
  bool icc_converted = false;
  uint8_t orientation = 1;
};

struct CanonicalImage {
  std::array<uint8_t, kCanonicalBytes> rgba{};
  bool icc_converted = false;
  uint8_t orientation = 1;
};

enum class Orientation { Ignore, Apply };

Result<FullImage, DecodeFailure> decode_full_rgba(std::span<const uint8_t> bytes);

// The image's dimensions from its header alone, the format found by content: nothing of pixel
// size is reserved and no limit is judged yet.
Result<PixelSize, DecodeFailure> read_dimensions(std::span<const uint8_t> bytes);

// The stored pixels (no profile conversion, not turned), decoded at a reduced scale where the
// format offers one (JPEG: 1/2, 1/4, 1/8): the smallest whose sides both stay at least what
// `at_least` answers for the full size. The decode limit is judged on the full size.
Result<RgbaImage, DecodeFailure> decode_rgba_at_least(
    std::span<const uint8_t> bytes, const std::function<PixelSize(PixelSize full)>& at_least);

Result<CanonicalImage, DecodeFailure> canonicalize(std::span<const uint8_t> bytes,
                                                   Orientation apply_orientation);
Result<CanonicalImage, DecodeFailure> canonicalize_oriented(std::span<const uint8_t> bytes);

// EXIF orientation 1-8 of the file's primary image; 1 when absent or unusable.
uint8_t read_exif_orientation(std::span<const uint8_t> bytes);

// A new image turned as EXIF orientation `orientation` says (width and height swap for 5-8);
// any value outside 2-8 gives a copy.
RgbaImage apply_orientation(const RgbaImage& image, uint8_t orientation);

// Converts RGBA8 pixels in place from the profile's space to sRGB (perceptual intent, alpha
// untouched). False, with the pixels unchanged, when the profile or the transform is unusable.
bool icc_to_srgb(std::span<const uint8_t> icc_profile, std::span<uint8_t> rgba);

// One line of at most 600 characters: "brevalith-canonicalize/1: " and six sections joined by
// " | " (decode, working-space, icc, alpha, orient, resize). It names this decode layer and every
// library and algorithm of ours whose behaviour shapes the canonical bytes; any change of them
// changes the text, so cached fingerprints made under another text are recomputed.
const std::string& canonical_decode_descriptor();

}  // namespace quendry::decode
