// Separable tent resize. Normally vertical first: each incoming row is added, weighted, into
// the one or two output rows it touches (long, vectorisable loops), and the few reduced rows
// are shrunk horizontally at the end. Very wide images reduce each row horizontally first so
// that the accumulators stay small.
#include "engine/decode/resize.h"

#include <algorithm>
#include <array>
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
// A batch of eight rows into one or two output rows in one pass, so that each accumulator is
// read and written once per batch instead of once per row. Each sum still takes its terms row
// after row, as add_row alone would; a row that does not feed an output row has weight 0 there
// and adds exactly +0 to a sum that is never -0, which leaves it unchanged.
__attribute__((target_clones("avx2", "default"))) void accumulate_batch2(
    float* __restrict acc_a, float* __restrict acc_b, const uint8_t* const* rows, const float* wa,
    const float* wb, size_t n) {
  const uint8_t* __restrict r0 = rows[0];
  const uint8_t* __restrict r1 = rows[1];
  const uint8_t* __restrict r2 = rows[2];
  const uint8_t* __restrict r3 = rows[3];
  const uint8_t* __restrict r4 = rows[4];
  const uint8_t* __restrict r5 = rows[5];
  const uint8_t* __restrict r6 = rows[6];
  const uint8_t* __restrict r7 = rows[7];
  const float a0 = wa[0], a1 = wa[1], a2 = wa[2], a3 = wa[3], a4 = wa[4], a5 = wa[5], a6 = wa[6],
              a7 = wa[7];
  const float b0 = wb[0], b1 = wb[1], b2 = wb[2], b3 = wb[3], b4 = wb[4], b5 = wb[5], b6 = wb[6],
              b7 = wb[7];
  for (size_t k = 0; k < n; ++k) {
    float x = acc_a[k], y = acc_b[k];
    float v = static_cast<float>(r0[k]);
    x += a0 * v, y += b0 * v;
    v = static_cast<float>(r1[k]);
    x += a1 * v, y += b1 * v;
    v = static_cast<float>(r2[k]);
    x += a2 * v, y += b2 * v;
    v = static_cast<float>(r3[k]);
    x += a3 * v, y += b3 * v;
    v = static_cast<float>(r4[k]);
    x += a4 * v, y += b4 * v;
    v = static_cast<float>(r5[k]);
    x += a5 * v, y += b5 * v;
    v = static_cast<float>(r6[k]);
    x += a6 * v, y += b6 * v;
    v = static_cast<float>(r7[k]);
    x += a7 * v, y += b7 * v;
    acc_a[k] = x;
    acc_b[k] = y;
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

void TentResizer::add_rows(const uint32_t* ys, const uint8_t* const* rows, size_t count) {
  if (!vertical_first_ || count < 2) {
    for (size_t i = 0; i < count; ++i) add_row(ys[i], rows[i]);
    return;
  }
  // Each output row fed by the batch, with the weight of every batch row in it (0: none).
  batch_.clear();
  const uint8_t* batch_rows[kRowBatch];
  size_t n = 0;
  for (size_t i = 0; i < count && n < kRowBatch; ++i) {
    const uint32_t y = ys[i];
    if (y >= height_) continue;
    batch_rows[n] = rows[i];
    const auto near = static_cast<int64_t>((y + 0.5) / scale_);
    const int64_t lo = std::max<int64_t>(0, near - reach_);
    const int64_t hi = std::min<int64_t>(out_h_ - 1, near + reach_);
    for (int64_t j = lo; j <= hi; ++j) {
      const auto out_row = static_cast<size_t>(j);
      const Taps& t = vtaps_[out_row];
      if (y < t.first || y - t.first >= t.weights.size()) continue;
      auto it = std::find_if(batch_.begin(), batch_.end(),
                             [&](const BatchTarget& b) { return b.out_row == out_row; });
      if (it == batch_.end()) it = batch_.insert(batch_.end(), BatchTarget{out_row, {}});
      it->weights[n] = t.weights[y - t.first];
    }
    ++n;
  }
  for (size_t i = n; i < kRowBatch; ++i) batch_rows[i] = n > 0 ? batch_rows[0] : nullptr;
  if (n == 0) return;
  const size_t row_len = size_t{width_} * channels_;
  size_t t = 0;
  for (; t + 2 <= batch_.size(); t += 2) {
    accumulate_batch2(&acc_[batch_[t].out_row * row_len], &acc_[batch_[t + 1].out_row * row_len],
                      batch_rows, batch_[t].weights.data(), batch_[t + 1].weights.data(), row_len);
  }
  if (t < batch_.size()) {
    // The odd one pairs with a throw-away row of sums.
    spare_.assign(row_len, 0.0f);
    const std::array<float, kRowBatch> none{};
    accumulate_batch2(&acc_[batch_[t].out_row * row_len], spare_.data(), batch_rows,
                      batch_[t].weights.data(), none.data(), row_len);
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
