// The area-average resize of thumbnails and previews. Separable: the weights of an axis are
// the parts of each source pixel that an output pixel covers, divided by the span it covers
// (or, where the axis grows, the linear blend of the two nearest pixels); the vertical weights
// sum each output row's source rows, then the horizontal weights reduce that row.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/decode/decode.h"
#include "engine/decode/resize.h"

namespace quendry::decode {
namespace {

// Per output sample: the first source index and how many weights follow at `offset`.
struct AxisWeights {
  std::vector<uint32_t> first, count, offset;
  std::vector<float> weights;
};

AxisWeights area_axis(uint32_t in, uint32_t out) {
  AxisWeights a;
  a.first.resize(out);
  a.count.resize(out);
  a.offset.resize(out);
  const double scale = static_cast<double>(in) / out;
  auto push = [&](uint32_t j, uint32_t first, std::initializer_list<double> ws) {
    a.first[j] = first;
    a.offset[j] = static_cast<uint32_t>(a.weights.size());
    a.count[j] = static_cast<uint32_t>(ws.size());
    for (double w : ws) a.weights.push_back(static_cast<float>(w));
  };
  for (uint32_t j = 0; j < out; ++j) {
    if (out > in) {
      // Growing: the output sample's centre in source coordinates, between two pixel centres.
      const double centre = (j + 0.5) * scale - 0.5;
      if (centre <= 0) {
        push(j, 0, {1.0});
      } else if (centre >= in - 1) {
        push(j, in - 1, {1.0});
      } else {
        const auto i0 = static_cast<uint32_t>(centre);
        const double f = centre - i0;
        push(j, i0, {1.0 - f, f});
      }
      continue;
    }
    // Shrinking (or the same size): the span [lo, hi) of source coordinates this sample covers.
    const double lo = j * scale;
    const double hi = std::min<double>(in, (j + 1) * scale);
    const auto first = static_cast<uint32_t>(lo);
    const auto last = std::min<uint32_t>(in - 1, static_cast<uint32_t>(std::ceil(hi)) - 1);
    a.first[j] = first;
    a.offset[j] = static_cast<uint32_t>(a.weights.size());
    a.count[j] = last - first + 1;
    for (uint32_t i = first; i <= last; ++i) {
      const double covered = std::min<double>(i + 1, hi) - std::max<double>(i, lo);
      a.weights.push_back(static_cast<float>(std::max(0.0, covered) / scale));
    }
  }
  return a;
}

__attribute__((target_clones("avx2", "default"))) void add_weighted(float* __restrict acc,
                                                                    const uint8_t* __restrict row,
                                                                    size_t n, float w) {
  for (size_t k = 0; k < n; ++k) acc[k] += w * static_cast<float>(row[k]);
}

// Nearest, halves up; the sums are never negative but may stray a rounding error past 255.
uint8_t to_byte(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

RgbaImage resize_area_or_throw(const RgbaImage& src, uint32_t out_w, uint32_t out_h) {
  const uint32_t w = src.width(), h = src.height();
  const AxisWeights ha = area_axis(w, out_w);
  const AxisWeights va = area_axis(h, out_h);
  RgbaImage out = RgbaImage::allocate(out_w, out_h);
  if (out.empty()) return out;
  const size_t row_len = size_t{w} * 4;
  std::vector<float> acc(row_len);
  for (uint32_t j = 0; j < out_h; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (uint32_t t = 0; t < va.count[j]; ++t) {
      const float wt = va.weights[va.offset[j] + t];
      if (wt > 0)
        add_weighted(acc.data(), src.data() + (va.first[j] + t) * src.stride(), row_len, wt);
    }
    uint8_t* dst = out.data() + size_t{j} * out.stride();
    for (uint32_t x = 0; x < out_w; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* px = acc.data() + size_t{ha.first[x]} * 4;
      const float* wt = ha.weights.data() + ha.offset[x];
      for (uint32_t t = 0; t < ha.count[x]; ++t, px += 4) {
        for (size_t c = 0; c < 4; ++c) sum[c] += wt[t] * px[c];
      }
      for (size_t c = 0; c < 4; ++c) dst[size_t{x} * 4 + c] = to_byte(sum[c]);
    }
  }
  return out;
}

}  // namespace

RgbaImage resize_area(const RgbaImage& src, uint32_t out_w, uint32_t out_h) {
  if (src.empty() || src.width() == 0 || src.height() == 0 || out_w == 0 || out_h == 0) return {};
  try {
    return resize_area_or_throw(src, out_w, out_h);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace quendry::decode
