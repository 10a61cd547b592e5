// Separable tent resize. Normally vertical first: each incoming row is added, weighted, into
// the one or two output rows it touches (long, vectorisable loops), and the few reduced rows
// are shrunk horizontally at the end. Very wide images reduce each row horizontally first so
// that the accumulators stay small.
#include "crates/pipeline/decode/resize.h"

#include <algorithm>
#include <cmath>

namespace quendry::decode {
namespace {

// Above this width the vertical-first accumulators (out_h rows of floats) would be large; such
// images are short (the decode limit bounds width x height).
constexpr uint32_t kWideRow = 1u << 16;

uint8_t to_byte(float v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// acc[k] += w * row[k]; kept plain so the compiler vectorises it, with a wider build for
// machines that have AVX2 (chosen once at load time). The sums are the same either way:
// the product and the addition are rounded separately in both builds.
__attribute__((target_clones("avx2", "default"))) void accumulate(float* __restrict acc,
                                                                  const uint8_t* __restrict row,
                                                                  size_t n, float w) {
  for (size_t k = 0; k < n; ++k) acc[k] += w * static_cast<float>(row[k]);
}
// The common case when shrinking: one row feeds two output rows; convert each byte once.
__attribute__((target_clones("avx2", "default"))) void accumulate2(float* __restrict acc_a,
                                                                   float* __restrict acc_b,
                                                                   const uint8_t* __restrict row,
                                                                   size_t n, float wa, float wb) {
  for (size_t k = 0; k < n; ++k) {
    const auto v = static_cast<float>(row[k]);
    acc_a[k] += wa * v;
    acc_b[k] += wb * v;
  }
}
void accumulate(float* __restrict acc, const float* __restrict row, size_t n, float w) {
  for (size_t k = 0; k < n; ++k) acc[k] += w * row[k];
}

}  // namespace

// Output sample j sits at source coordinate (j + 0.5) * scale - 0.5; the tent's half-width is
// the reduction ratio, or 1 when enlarging.
std::vector<TentResizer::Taps> TentResizer::axis_taps(uint32_t in, uint32_t out) {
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
    std::vector<double> w;
    for (int64_t i = lo; i <= hi; ++i) {
      w.push_back(std::max(0.0, 1.0 - std::abs(static_cast<double>(i) - center) / radius));
      sum += w.back();
    }
    if (w.empty() || sum <= 0) {  // not reachable for in >= 1; keep the nearest pixel
      t.first = static_cast<uint32_t>(std::clamp<double>(std::round(center), 0, in - 1));
      w.assign(1, 1.0);
      sum = 1;
    }
    for (double x : w) t.weights.push_back(static_cast<float>(x / sum));
  }
  return taps;
}

TentResizer::TentResizer(uint32_t width, uint32_t height, uint32_t out_w, uint32_t out_h,
                         uint32_t channels)
    : width_(width),
      height_(height),
      out_w_(out_w),
      out_h_(out_h),
      channels_(channels == 3 ? 3 : 4),
      vertical_first_(width <= kWideRow),
      htaps_(axis_taps(width, out_w)),
      vtaps_(axis_taps(height, out_h)) {
  acc_.assign(
      vertical_first_ ? size_t{out_h} * width * channels_ : size_t{height} * out_w * channels_,
      0.0f);
  // Output rows whose taps can reach one source row: the tent spans radius / scale output
  // rows either side; one more on each side covers rounding.
  const double scale = static_cast<double>(height) / out_h;
  reach_ = static_cast<uint32_t>(std::ceil(std::max(scale, 1.0) / scale)) + 1;
  scale_ = scale;
}

uint64_t TentResizer::scratch_bytes(uint32_t width, uint32_t height, uint32_t out_w,
                                    uint32_t out_h) {
  // Taps of one output sample span at most 2 * radius + 1 source samples, radius = in / out.
  auto axis = [](uint64_t in, uint64_t out) {
    const uint64_t taps = 2 * (in / out + 1) + 1;
    return out * taps * sizeof(float) + taps * sizeof(double);  // kept, and one being built
  };
  const uint64_t sums =
      width <= kWideRow ? uint64_t{out_h} * width * 4 : uint64_t{height} * out_w * 4;
  return axis(width, out_w) + axis(height, out_h) + sums * sizeof(float);
}

template <class T>
static void reduce_with(const T* row, size_t channels, const std::vector<float>& weights,
                        uint32_t first, float* out) {
  float sum[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < weights.size(); ++i) {
    const T* px = row + (first + i) * channels;
    for (size_t c = 0; c < channels; ++c) sum[c] += weights[i] * static_cast<float>(px[c]);
  }
  for (size_t c = 0; c < channels; ++c) out[c] = sum[c];
}

void TentResizer::reduce_row(const float* row, float* out) const {
  for (size_t x = 0; x < htaps_.size(); ++x) {
    reduce_with(row, channels_, htaps_[x].weights, htaps_[x].first, out + x * channels_);
  }
}
void TentResizer::reduce_row(const uint8_t* row, float* out) const {
  for (size_t x = 0; x < htaps_.size(); ++x) {
    reduce_with(row, channels_, htaps_[x].weights, htaps_[x].first, out + x * channels_);
  }
}

void TentResizer::add_row(uint32_t y, const uint8_t* row) {
  if (y >= height_) return;
  if (!vertical_first_) {
    reduce_row(row, &acc_[size_t{y} * out_w_ * channels_]);
    return;
  }
  const size_t row_len = size_t{width_} * channels_;
  const auto near = static_cast<int64_t>((y + 0.5) / scale_);
  const int64_t lo = std::max<int64_t>(0, near - reach_);
  const int64_t hi = std::min<int64_t>(out_h_ - 1, near + reach_);
  size_t fed[2] = {0, 0};
  float weight[2] = {0, 0};
  int pending = 0;
  for (int64_t j = lo; j <= hi; ++j) {
    const auto out_row = static_cast<size_t>(j);
    const Taps& t = vtaps_[out_row];
    if (y < t.first || y - t.first >= t.weights.size()) continue;
    fed[pending] = out_row;
    weight[pending] = t.weights[y - t.first];
    if (++pending == 2) {
      accumulate2(&acc_[fed[0] * row_len], &acc_[fed[1] * row_len], row, row_len, weight[0],
                  weight[1]);
      pending = 0;
    }
  }
  if (pending == 1) accumulate(&acc_[fed[0] * row_len], row, row_len, weight[0]);
}

std::vector<uint8_t> TentResizer::finish() const {
  const size_t out_row = size_t{out_w_} * channels_;
  std::vector<float> result(out_row * out_h_, 0.0f);
  if (vertical_first_) {
    const size_t row_len = size_t{width_} * channels_;
    for (uint32_t j = 0; j < out_h_; ++j) reduce_row(&acc_[j * row_len], &result[j * out_row]);
  } else {
    for (uint32_t j = 0; j < out_h_; ++j) {
      const Taps& t = vtaps_[j];
      for (size_t i = 0; i < t.weights.size(); ++i) {
        accumulate(&result[j * out_row], &acc_[(t.first + i) * out_row], out_row, t.weights[i]);
      }
    }
  }
  if (channels_ == 4) {
    std::vector<uint8_t> out(result.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = to_byte(result[k]);
    return out;
  }
  // Opaque input: alpha is 255, as an all-255 channel comes out of the normalised weights.
  std::vector<uint8_t> out(size_t{out_w_} * out_h_ * 4);
  for (size_t p = 0; p < size_t{out_w_} * out_h_; ++p) {
    for (size_t c = 0; c < 3; ++c) out[p * 4 + c] = to_byte(result[p * 3 + c]);
    out[p * 4 + 3] = 255;
  }
  return out;
}

std::vector<uint8_t> resize_triangle(const uint8_t* src, uint32_t width, uint32_t height,
                                     size_t stride, uint32_t out_w, uint32_t out_h) {
  TentResizer r(width, height, out_w, out_h);
  for (uint32_t y = 0; y < height; ++y) r.add_row(y, src + y * stride);
  return r.finish();
}

}  // namespace quendry::decode
