// A photo's bytes to the upright RGBA picture that a thumbnail or preview encodes: decoded by
// content, fitted into a square box by the area average, turned by its EXIF orientation. The
// stored pixels are shown: no colour-profile conversion, transparency kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/decode/decode.h"

namespace quendry::thumbs {

struct FittedSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FittedSize&) const = default;
};

// factor = min(box / width, box / height) in double precision, also above 1; each side is
// width (height) x factor rounded to the nearest integer, halves away from zero, at least 1.
FittedSize fit_into_box(uint32_t width, uint32_t height, uint32_t box);

// Whether a codec that can decode at a reduced scale may (JPEG). Sizes, orientation and the
// limits are those of the full size either way; only pixel values differ slightly.
enum class Reduction { Allow, FullSize };

// None for an unrecognised format, a decode failure or a breach of the decode limit (judged on
// the full-size header). Never throws.
std::optional<decode::RgbaImage> render_picture(std::span<const uint8_t> bytes, uint32_t box,
                                                Reduction reduction = Reduction::Allow) noexcept;

}  // namespace quendry::thumbs
