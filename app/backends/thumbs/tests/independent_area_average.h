// Test support: the area average written the slow, obvious way, to check the resize against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decode/testing/image_gen.h"

namespace quendry::thumbs {

// Per output pixel, the source pixels' mean
// weighted by the part of each that the pixel's rectangle covers. Shrinking only.
inline std::vector<double> independent_area_average(const decode::testing::Rgba& src, uint32_t ow,
                                                    uint32_t oh) {
  std::vector<double> out(size_t{ow} * oh * 4);
  const double sx = double(src.width) / ow, sy = double(src.height) / oh;
  for (uint32_t j = 0; j < oh; ++j) {
    for (uint32_t i = 0; i < ow; ++i) {
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (uint32_t y = uint32_t(j * sy); y < src.height && y < (j + 1) * sy; ++y) {
        const double cy = std::min(y + 1.0, (j + 1) * sy) - std::max(double(y), j * sy);
        for (uint32_t x = uint32_t(i * sx); x < src.width && x < (i + 1) * sx; ++x) {
          const double cx = std::min(x + 1.0, (i + 1) * sx) - std::max(double(x), i * sx);
          for (int c = 0; c < 4; ++c) sum[c] += cx * cy * src.at(x, y)[c];
          area += cx * cy;
        }
      }
      for (size_t c = 0; c < 4; ++c) out[(size_t{j} * ow + i) * 4 + c] = sum[c] / area;
    }
  }
  return out;
}

}  // namespace quendry::thumbs
