// Perceptual fingerprints. The luma, cell-mean and bit computations follow a fixed order and
// precision so that two builds give identical bits; this file is compiled without floating-point
// contraction (a fused multiply-add would change the luma values).
#include "engine/core/fingerprint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/platform/fatal.h"

namespace quendry::core {
namespace {

// The canonical image is kSide by kSide pixels, averaged into a kGrid by kGrid grid of cells.
constexpr int kSide = 32;
constexpr int kGrid = 9;

// A caller handed a buffer of the wrong size: a broken invariant, not bad input.
[[noreturn]] void wrong_length(const std::string& what, size_t a, const char* relation, size_t b) {
  fatal(what + std::to_string(a) + relation + std::to_string(b));
}

// For k from 0 to 9 this gives the edges 0, 3, 7, 10, 14, 17, 21, 24, 28, 32, so every cell is 3
// or 4 pixels wide.
constexpr int cell_edge(int k) {
  return (kSide * k) / kGrid;
}

void luma_of(std::span<const uint8_t> rgba, float (&y)[kSide * kSide]) {
  for (int i = 0; i < kSide * kSide; ++i) {
    const uint8_t* p = rgba.data() + 4 * i;
    double r = 0.299 * p[0];
    double g = 0.587 * p[1];
    double b = 0.114 * p[2];
    // Each channel is summed in double in this fixed order and rounded to float once, to keep the
    // luma bits the same across builds.
    y[i] = static_cast<float>((r + g) + b);
  }
}

void grid_of(const float (&y)[kSide * kSide], float (&cells)[kGrid][kGrid]) {
  for (int i = 0; i < kGrid; ++i) {
    for (int j = 0; j < kGrid; ++j) {
      double sum = 0.0;
      int count = 0;
      for (int row = cell_edge(i); row < cell_edge(i + 1); ++row) {
        for (int col = cell_edge(j); col < cell_edge(j + 1); ++col) {
          sum += static_cast<double>(y[row * kSide + col]);
          ++count;
        }
      }
      // count is never zero, since every cell spans at least 3 by 3 pixels.
      cells[i][j] = static_cast<float>(sum / static_cast<double>(count));
    }
  }
}

void set_bit(std::array<uint32_t, 4>& words, int first_word, int n) {
  // Bits are numbered from the most significant end. For example, n = 33 with first_word 0 sets
  // word 1, bit 30.
  words[static_cast<size_t>(first_word + n / 32)] |= 1u << (31 - n % 32);
}

// Returns the variance of the four-neighbour Laplacian over the 30 by 30 interior pixels, hence
// 900.
double sharpness_of(const float (&y)[kSide * kSide]) {
  auto at = [&](int row, int col) { return static_cast<double>(y[row * kSide + col]); };
  double sum = 0.0, sum_sq = 0.0;
  for (int row = 1; row < kSide - 1; ++row) {
    for (int col = 1; col < kSide - 1; ++col) {
      double l = (((4.0 * at(row, col) - at(row, col - 1)) - at(row, col + 1)) - at(row - 1, col)) -
                 at(row + 1, col);
      sum += l;
      sum_sq += l * l;
    }
  }
  constexpr double kCount = 900.0;
  double mean = sum / kCount;
  return sum_sq / kCount - mean * mean;
}

std::array<uint8_t, 12> color_signature(std::span<const uint8_t> rgba) {
  uint32_t sums[4][3] = {};
  for (int row = 0; row < kSide; ++row) {
    for (int col = 0; col < kSide; ++col) {
      // q is 0 for top left, 1 for top right, 2 for bottom left and 3 for bottom right, as in
      // color_sig's order.
      int q = 2 * (row >= 16 ? 1 : 0) + (col >= 16 ? 1 : 0);
      const uint8_t* p = rgba.data() + 4 * (row * kSide + col);
      for (int c = 0; c < 3; ++c) sums[q][c] += p[c];
    }
  }
  std::array<uint8_t, 12> sig{};
  for (int q = 0; q < 4; ++q)
    for (int c = 0; c < 3; ++c)
      sig[static_cast<size_t>(3 * q + c)] = static_cast<uint8_t>((sums[q][c] + 128) >> 8);
  return sig;
}

int popcount128(const std::array<uint32_t, 4>& w) {
  return std::popcount(w[0]) + std::popcount(w[1]) + std::popcount(w[2]) + std::popcount(w[3]);
}

template <int kMaxDistance, int kMaxColour>
bool matches(const Fingerprint& a, bool fa, const Fingerprint& b, bool fb) {
  // A featureless fingerprint on either side never matches anything.
  if (fa || fb) return false;
  int h = std::popcount(a.bits[0] ^ b.bits[0]) + std::popcount(a.bits[1] ^ b.bits[1]) +
          std::popcount(a.bits[2] ^ b.bits[2]) + std::popcount(a.bits[3] ^ b.bits[3]);
  // Both limits are inclusive: a Hamming distance equal to kMaxDistance and a channel gap equal to
  // kMaxColour still match.
  if (h > kMaxDistance) return false;
  int m = 0;
  for (size_t i = 0; i < 12; ++i) {
    int d = std::abs(int{a.color_sig[i]} - int{b.color_sig[i]});
    if (d > m) m = d;
  }
  return m <= kMaxColour;
}

void rotate_into(const uint8_t* in, uint8_t* out) {
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      // Destination (r, c) takes source (31 − c, r), which turns the image a quarter clockwise;
      // alpha is copied along.
      const uint8_t* src = in + 4 * ((kSide - 1 - c) * kSide + r);
      uint8_t* dst = out + 4 * (r * kSide + c);
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = src[3];
    }
  }
}

}  // namespace

Fingerprint fingerprint_rgba32(std::span<const uint8_t> rgba) {
  // Longer buffers are accepted; only the first 4096 bytes are read.
  if (rgba.size() < kCanonicalBytes)
    wrong_length("rgba buffer too short: ", rgba.size(), " < ", kCanonicalBytes);
  float y[kSide * kSide];
  luma_of(rgba, y);
  float g[kGrid][kGrid];
  grid_of(y, g);

  Fingerprint fp;
  double texture = 0.0;
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) {
      int n = 8 * r + k;
      // Bit n = 8r + k compares neighbouring cells in the first eight rows and columns. The
      // comparison is strict, so a flat image sets no bits.
      if (g[r][k + 1] < g[r][k]) set_bit(fp.bits, 0, n);
      if (g[r + 1][k] < g[r][k]) set_bit(fp.bits, 2, n);
      texture += std::fabs(static_cast<double>(g[r][k]) - static_cast<double>(g[r][k + 1])) +
                 std::fabs(static_cast<double>(g[r][k]) - static_cast<double>(g[r + 1][k]));
    }
  }
  // 0.0078125 is 1/128: the mean of the 64 horizontal and 64 vertical absolute differences.
  fp.texture = texture * 0.0078125;
  fp.sharpness = sharpness_of(y);
  fp.color_sig = color_signature(rgba);
  return fp;
}

std::array<uint8_t, kCanonicalBytes> rotate90_cw(std::span<const uint8_t> rgba) {
  // Unlike the fingerprint functions, this one requires exactly 4096 bytes.
  if (rgba.size() != kCanonicalBytes)
    wrong_length("rotate90_cw: expected exactly ", kCanonicalBytes, " bytes, got ", rgba.size());
  std::array<uint8_t, kCanonicalBytes> out{};
  rotate_into(rgba.data(), out.data());
  return out;
}

RotationSet fingerprint_all_rotations(std::span<const uint8_t> rgba) {
  if (rgba.size() < kCanonicalBytes)
    wrong_length("fingerprint_all_rotations: rgba buffer too short: ", rgba.size(), " < ",
                 kCanonicalBytes);
  RotationSet set;
  set[0] = fingerprint_rgba32(rgba);
  std::array<uint8_t, kCanonicalBytes> a{}, b{};
  // The two buffers take turns, so each rotation is built from the one before it.
  rotate_into(rgba.data(), a.data());  // 90
  set[1] = fingerprint_rgba32(a);
  rotate_into(a.data(), b.data());  // 180
  set[2] = fingerprint_rgba32(b);
  rotate_into(b.data(), a.data());  // 270
  set[3] = fingerprint_rgba32(a);
  return set;
}

uint32_t bit_mix(const Fingerprint& fp) {
  int p = popcount128(fp.bits);
  // For example, p = 0 or 128 gives 0, p = 64 gives 64, and p = 100 gives 28.
  return static_cast<uint32_t>(p < 128 - p ? p : 128 - p);
}

uint32_t bit_mix_guard(const RotationSet& set) {
  // 64 is the largest value bit_mix can return, so any rotation lowers or keeps it.
  uint32_t guard = 64;
  for (const auto& fp : set) guard = std::min(guard, bit_mix(fp));
  return guard;
}

double texture_guard(const RotationSet& set) {
  double guard = std::numeric_limits<double>::infinity();
  for (const auto& fp : set) guard = std::min(guard, fp.texture);
  return guard;
}

bool is_featureless(const RotationSet& set) {
  // The comparisons are strict: a guard of exactly 12 bits or a texture of exactly 4.0 is not
  // featureless.
  return bit_mix_guard(set) < 12 || texture_guard(set) < 4.0;
}

bool is_identical(const Fingerprint& a, bool a_featureless, const Fingerprint& b,
                  bool b_featureless) {
  // These limits are tighter than is_similar's 16 and 28, so every identical pair is also similar.
  return matches<12, 12>(a, a_featureless, b, b_featureless);
}

bool is_similar(const Fingerprint& a, bool a_featureless, const Fingerprint& b,
                bool b_featureless) {
  return matches<16, 28>(a, a_featureless, b, b_featureless);
}

}  // namespace quendry::core
