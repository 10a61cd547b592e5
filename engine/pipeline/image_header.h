// The dimensions of a photo read from its header alone, with the format guessed from the
// content, before any pixel memory is reserved.
#pragma once

#include <cstdint>
#include <span>

#include "engine/decode/decode.h"
#include "engine/platform/result.h"

namespace quendry::pipeline {

struct ImageDimensions {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The decoder's own error text on failure (unknown format, corrupt header).
Result<ImageDimensions, decode::DecodeFailure> read_image_dimensions(
    std::span<const uint8_t> bytes);

}  // namespace quendry::pipeline
