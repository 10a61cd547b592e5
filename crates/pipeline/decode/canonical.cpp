// canonicalize: full decode, composite on black, orientation, 32 x 32 tent resize.
#include <algorithm>
#include <cstring>

#include "crates/pipeline/decode/decode.h"
#include "crates/pipeline/decode/resize.h"

namespace quendry::decode {
namespace {

// (C * A + 127) div 255 for every pixel with A < 255; alpha becomes 255 everywhere.
void composite_on_black(RgbaImage& image) {
  uint8_t* p = image.data();
  const size_t n = image.size_bytes();
  for (size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a != 255) {
      for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>((p[i + c] * a + 127) / 255);
      p[i + 3] = 255;
    }
  }
}

}  // namespace

Result<CanonicalImage, DecodeFailure> canonicalize(std::span<const uint8_t> bytes,
                                                   Orientation apply_orientation_flag) {
  QUENDRY_TRY_ASSIGN(FullImage full, decode_full_rgba(bytes));
  if (full.has_alpha) composite_on_black(full.image);
  CanonicalImage out;
  out.icc_converted = full.icc_converted;
  out.orientation = full.orientation;
  const RgbaImage& img = full.image;
  std::vector<uint8_t> small = resize_triangle(img.data(), img.width(), img.height(), img.stride(),
                                               kCanonicalSide, kCanonicalSide);
  // Turning before or after the resize gives the same picture: the target is square and the
  // tent weights of an axis depend only on that axis's length, which the turn carries along.
  // Turning the 32 x 32 result spares a copy of the full-size image.
  if (apply_orientation_flag == Orientation::Apply && full.orientation != 1) {
    RgbaImage tmp = RgbaImage::allocate(kCanonicalSide, kCanonicalSide);
    std::memcpy(tmp.data(), small.data(), kCanonicalBytes);
    RgbaImage turned = apply_orientation(tmp, full.orientation);
    std::memcpy(out.rgba.data(), turned.data(), kCanonicalBytes);
  } else {
    std::memcpy(out.rgba.data(), small.data(), kCanonicalBytes);
  }
  return out;
}

Result<CanonicalImage, DecodeFailure> canonicalize_oriented(std::span<const uint8_t> bytes) {
  return canonicalize(bytes, Orientation::Apply);
}

}  // namespace quendry::decode
