// Lossy WebP from RGBA8 pixels with the encoder's default configuration, alpha compression on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/decode/decode.h"

namespace quendry::thumbs {

// The encoded file, or none when the encoder fails. Never throws.
std::optional<std::vector<uint8_t>> encode_webp_lossy(const decode::RgbaImage& picture,
                                                      int quality) noexcept;

}  // namespace quendry::thumbs
