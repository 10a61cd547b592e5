// Separable tent resize: a vertical pass that streams each source row once per output row it
// touches (at most two when shrinking), then a horizontal pass over the few reduced rows.
#include "crates/pipeline/decode/resize.h"

#include <algorithm>
#include <cmath>

namespace quendry::decode {
namespace {

struct Taps {
  uint32_t first = 0;          // first source index
  std::vector<float> weights;  // normalised, for first, first + 1, ...
};

// Weights of each output sample along one axis. Output sample j sits at source coordinate
// (j + 0.5) * scale - 0.5; the tent's half-width is the reduction ratio, or 1 when enlarging.
std::vector<Taps> axis_taps(uint32_t in, uint32_t out) {
  const double scale = static_cast<double>(in) / out;
  const double radius = std::max(scale, 1.0);
  std::vector<Taps> taps(out);
  for (uint32_t j = 0; j < out; ++j) {
    const double center = (j + 0.5) * scale - 0.5;
    const auto lo = static_cast<int64_t>(std::max(0.0, std::ceil(center - radius)));
    const auto hi = static_cast<int64_t>(std::min<double>(in - 1, std::floor(center + radius)));
    Taps& t = taps[j];
    t.first = static_cast<uint32_t>(lo);
    double sum = 0;
    for (int64_t i = lo; i <= hi; ++i) {
      double w = 1.0 - std::abs(static_cast<double>(i) - center) / radius;
      w = std::max(w, 0.0);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (t.weights.empty() || sum <= 0) {  // cannot happen for in >= 1; keep the nearest pixel
      t.first = static_cast<uint32_t>(std::clamp<double>(std::round(center), 0, in - 1));
      t.weights.assign(1, 1.0f);
      sum = 1;
    }
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return taps;
}

// acc[k] += w * row[k] over one row; kept simple so the compiler vectorises it.
void accumulate_row(float* __restrict acc, const uint8_t* __restrict row, size_t n, float w) {
  for (size_t k = 0; k < n; ++k) acc[k] += w * static_cast<float>(row[k]);
}

// Above this width the vertical-first accumulator row would be large; such images are short.
constexpr uint32_t kWideRow = 1u << 16;

uint8_t to_byte(float v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Horizontal taps over one row of floats or bytes, four channels.
template <class T>
void reduce_row(const T* row, const std::vector<Taps>& htaps, float* out) {
  for (size_t x = 0; x < htaps.size(); ++x) {
    const Taps& t = htaps[x];
    float sum[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < t.weights.size(); ++i) {
      const T* px = row + (t.first + i) * 4;
      for (int c = 0; c < 4; ++c) sum[c] += t.weights[i] * static_cast<float>(px[c]);
    }
    for (int c = 0; c < 4; ++c) out[x * 4 + static_cast<size_t>(c)] = sum[c];
  }
}

}  // namespace

std::vector<uint8_t> resize_triangle(const uint8_t* src, uint32_t width, uint32_t height,
                                     size_t stride, uint32_t out_w, uint32_t out_h) {
  const std::vector<Taps> vtaps = axis_taps(height, out_h);
  const std::vector<Taps> htaps = axis_taps(width, out_w);
  const size_t out_row = size_t{out_w} * 4;
  std::vector<float> result(out_row * out_h, 0.0f);
  if (width <= kWideRow) {
    // Vertical first: whole rows stream through one accumulator, which vectorises well.
    const size_t row_len = size_t{width} * 4;
    std::vector<float> acc(row_len);
    for (uint32_t j = 0; j < out_h; ++j) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const Taps& t = vtaps[j];
      for (size_t i = 0; i < t.weights.size(); ++i) {
        accumulate_row(acc.data(), src + (t.first + i) * stride, row_len, t.weights[i]);
      }
      reduce_row(acc.data(), htaps, &result[out_row * j]);
    }
  } else {
    // Very wide and therefore short: reduce each row first so the intermediate stays small.
    std::vector<float> rows(out_row * height);
    for (uint32_t y = 0; y < height; ++y) reduce_row(src + y * stride, htaps, &rows[out_row * y]);
    for (uint32_t j = 0; j < out_h; ++j) {
      const Taps& t = vtaps[j];
      for (size_t i = 0; i < t.weights.size(); ++i) {
        const float* row = &rows[out_row * (t.first + i)];
        for (size_t k = 0; k < out_row; ++k) result[out_row * j + k] += t.weights[i] * row[k];
      }
    }
  }
  std::vector<uint8_t> out(result.size());
  for (size_t k = 0; k < out.size(); ++k) out[k] = to_byte(result[k]);
  return out;
}

}  // namespace quendry::decode
