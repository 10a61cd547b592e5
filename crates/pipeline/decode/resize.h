// Our separable triangle (tent) resize for RGBA8: the filter's support grows with the reduction
// ratio in each direction, so every source pixel contributes when shrinking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendry::decode {

// Resizes a width x height RGBA8 image (row stride `stride` bytes) to out_w x out_h, ignoring
// the aspect ratio. All four channels are filtered alike.
std::vector<uint8_t> resize_triangle(const uint8_t* src, uint32_t width, uint32_t height,
                                     size_t stride, uint32_t out_w, uint32_t out_h);

}  // namespace quendry::decode
