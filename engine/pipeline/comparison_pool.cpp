// The candidate search kernel, the comparison pool and its calibration.
#include "engine/pipeline/comparison_pool.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/fatal.h"

namespace quendry::pipeline {
namespace {

struct Bits128 {
  uint64_t lo;
  uint64_t hi;
};

Bits128 bits_of(const PackedFingerprints& fps, uint8_t r) {
  Bits128 b;
  std::memcpy(&b.lo, fps.data() + 16 * r, 8);
  std::memcpy(&b.hi, fps.data() + 16 * r + 8, 8);
  return b;
}

// The inner loops are compiled for three targets, chosen at run time: AVX-512 with vector
// popcount (four pairs per instruction), the POPCNT instruction, and any x86-64. The bodies are
// forced inline so each copy gets its target's instructions.
#define QUENDRY_ALWAYS_INLINE inline __attribute__((always_inline))

QUENDRY_ALWAYS_INLINE uint32_t distance(const Bits128& a, const Bits128& b) {
  return static_cast<uint32_t>(__builtin_popcountll(a.lo ^ b.lo) +
                               __builtin_popcountll(a.hi ^ b.hi));
}

struct Search {
  const uint64_t* index;  // compact position -> set index
  size_t m;               // files taking part
  uint32_t threshold;
  // Rotation 0 only: the low and high 64 bits of each file in two arrays (m entries each),
  // so that a vector load holds the same half of eight files.
  const uint64_t* lo;
  const uint64_t* hi;
  const std::array<Bits128, 4>* all;  // rotations allowed: m entries
};

// Every field the loops read is copied to a local first: the candidate stores could alias the
// Search otherwise, and the compiler would reload it on every pair.
QUENDRY_ALWAYS_INLINE void rows_no_rotation(const Search& s, size_t begin, size_t end,
                                            std::vector<CandidatePair>& out) {
  const uint64_t* const lo = s.lo;
  const uint64_t* const hi = s.hi;
  const uint64_t* const index = s.index;
  const size_t m = s.m;
  const uint32_t threshold = s.threshold;
  for (size_t i = begin; i < end; ++i) {
    const Bits128 a{lo[i], hi[i]};
    for (size_t j = i + 1; j < m; ++j) {
      const uint32_t d = distance(a, Bits128{lo[j], hi[j]});
      if (d <= threshold) out.push_back({index[i], index[j], d, 0});
    }
  }
}

QUENDRY_ALWAYS_INLINE void rows_rotations(const Search& s, size_t begin, size_t end,
                                          std::vector<CandidatePair>& out) {
  const std::array<Bits128, 4>* const all = s.all;
  const uint64_t* const index = s.index;
  const size_t m = s.m;
  const uint32_t threshold = s.threshold;
  for (size_t i = begin; i < end; ++i) {
    const Bits128 a = all[i][0];
    for (size_t j = i + 1; j < m; ++j) {
      uint32_t best = distance(a, all[j][0]);
      uint8_t best_r = 0;
      for (uint8_t r = 1; r < 4; ++r) {
        const uint32_t d = distance(a, all[j][r]);
        if (d < best) {
          best = d;
          best_r = r;
        }
      }
      if (best <= threshold) out.push_back({index[i], index[j], best, best_r});
    }
  }
}

__attribute__((target("popcnt"))) void rows_popcnt(const Search& s, size_t begin, size_t end,
                                                   std::vector<CandidatePair>& out) {
  if (s.all != nullptr)
    rows_rotations(s, begin, end, out);
  else
    rows_no_rotation(s, begin, end, out);
}

void rows_generic(const Search& s, size_t begin, size_t end, std::vector<CandidatePair>& out) {
  if (s.all != nullptr)
    rows_rotations(s, begin, end, out);
  else
    rows_no_rotation(s, begin, end, out);
}

// Eight second files per step: one 512-bit load of their low halves and one of their high
// halves, a vector popcount of each XOR and one add give eight distances. Candidates are rare,
// so their lanes are picked out one by one.
__attribute__((target("avx512f,avx512vpopcntdq"))) void rows_avx512(
    const Search& s, size_t begin, size_t end, std::vector<CandidatePair>& out) {
  if (s.all != nullptr) {
    rows_rotations(s, begin, end, out);
    return;
  }
  const uint64_t* const lo = s.lo;
  const uint64_t* const hi = s.hi;
  const uint64_t* const index = s.index;
  const size_t m = s.m;
  const uint32_t threshold = s.threshold;
  const __m512i limit = _mm512_set1_epi64(threshold);
  alignas(64) uint64_t lanes[8];
  for (size_t i = begin; i < end; ++i) {
    const Bits128 a{lo[i], hi[i]};
    const __m512i alo = _mm512_set1_epi64(static_cast<long long>(a.lo));
    const __m512i ahi = _mm512_set1_epi64(static_cast<long long>(a.hi));
    size_t j = i + 1;
    for (; j + 8 <= m; j += 8) {
      const __m512i dlo = _mm512_popcnt_epi64(
          _mm512_xor_si512(alo, _mm512_loadu_si512(static_cast<const void*>(lo + j))));
      const __m512i dhi = _mm512_popcnt_epi64(
          _mm512_xor_si512(ahi, _mm512_loadu_si512(static_cast<const void*>(hi + j))));
      const __m512i d = _mm512_add_epi64(dlo, dhi);
      __mmask8 hits = _mm512_cmple_epu64_mask(d, limit);
      if (hits == 0) continue;
      _mm512_store_si512(static_cast<void*>(lanes), d);
      while (hits != 0) {
        const int lane = __builtin_ctz(hits);
        hits = static_cast<__mmask8>(hits & (hits - 1));
        out.push_back({index[i], index[j + static_cast<size_t>(lane)],
                       static_cast<uint32_t>(lanes[lane]), 0});
      }
    }
    for (; j < m; ++j) {
      const uint32_t d = distance(a, Bits128{lo[j], hi[j]});
      if (d <= threshold) out.push_back({index[i], index[j], d, 0});
    }
  }
}

using RowsFn = void (*)(const Search&, size_t, size_t, std::vector<CandidatePair>&);

RowsFn pick_rows(SearchKernel kernel) {
  __builtin_cpu_init();
  if (kernel == SearchKernel::Portable) return rows_generic;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq"))
    return rows_avx512;
  return __builtin_cpu_supports("popcnt") ? rows_popcnt : rows_generic;
}

// Row ranges of roughly equal pair counts (row i has m - 1 - i pairs), so that no thread is
// left with the long rows alone.
std::vector<size_t> row_bounds(size_t m, size_t chunks) {
  std::vector<size_t> bounds{0};
  const double total = static_cast<double>(m) * static_cast<double>(m > 0 ? m - 1 : 0) / 2;
  const double per_chunk = std::max(total / static_cast<double>(chunks), 1.0);
  double acc = 0;
  for (size_t i = 0; i < m; ++i) {
    acc += static_cast<double>(m - 1 - i);
    if (acc >= per_chunk * static_cast<double>(bounds.size())) bounds.push_back(i + 1);
  }
  if (bounds.back() != m) bounds.push_back(m);
  return bounds;
}

// The calibration fingerprints: 600 deterministic 128-bit values.
std::vector<std::array<uint32_t, 4>> calibration_fingerprints() {
  std::vector<std::array<uint32_t, 4>> fps(600);
  for (uint32_t k = 0; k < 600; ++k) {
    uint32_t s = k * 0x9E3779B1u + 0x9E3779B9u;
    fps[k] = {s, std::rotl(s, 9), s ^ 0x5555AAAAu, std::rotl(s, 19)};
  }
  return fps;
}

}  // namespace

std::vector<CandidatePair> ComparisonPool::find_candidate_pairs(
    std::span<const PackedFingerprints> fingerprints, std::span<const uint64_t> included,
    uint32_t threshold, bool allow_rotations) {
  const size_t m = included.size();
  if (m < 2) return {};
  std::vector<uint64_t> lo;
  std::vector<uint64_t> hi;
  std::vector<std::array<Bits128, 4>> all;
  if (allow_rotations) {
    all.resize(m);
    for (size_t k = 0; k < m; ++k)
      for (uint8_t r = 0; r < 4; ++r) all[k][r] = bits_of(fingerprints[included[k]], r);
  } else {
    lo.resize(m);
    hi.resize(m);
    for (size_t k = 0; k < m; ++k) {
      const Bits128 b = bits_of(fingerprints[included[k]], 0);
      lo[k] = b.lo;
      hi[k] = b.hi;
    }
  }
  const Search search{included.data(), m,         threshold,
                      lo.data(),       hi.data(), allow_rotations ? all.data() : nullptr};
  const RowsFn rows = pick_rows(kernel_);
  const std::vector<size_t> bounds = row_bounds(m, pool_->size() * 16);
  std::vector<std::vector<CandidatePair>> parts(bounds.size() - 1);
  pool_->run_chunks(parts.size(),
                    [&](size_t c) { rows(search, bounds[c], bounds[c + 1], parts[c]); });
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  std::vector<CandidatePair> out;
  out.reserve(total);
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::unique_ptr<ComparisonPool> build_comparison_pool(uint64_t threads, SearchKernel kernel) {
  auto pool = ThreadPool::create(threads);
  if (!pool.ok()) fatal("comparison pool: " + pool.error());
  return std::make_unique<ComparisonPool>(std::move(pool).value(), kernel);
}

std::optional<uint64_t> available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  int n = CPU_COUNT(&set);
  if (n <= 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

double time_pool_workload(uint64_t threads) {
  static const std::vector<std::array<uint32_t, 4>> fps = calibration_fingerprints();
  auto pool = ThreadPool::create(threads);
  if (!pool.ok()) fatal("called `Result::unwrap()` on an `Err` value: " + pool.error());
  std::atomic<uint64_t> sink{0};
  const auto start = std::chrono::steady_clock::now();
  (*pool)->run_chunks(fps.size(), [&](size_t k) {
    uint64_t sum = 0;
    for (size_t j = k + 1; j < fps.size(); ++j)
      for (size_t w = 0; w < 4; ++w)
        sum += static_cast<uint64_t>(std::popcount(fps[k][w] ^ fps[j][w]));
    sink.fetch_add(sum, std::memory_order_relaxed);  // keeps the sum from being optimised away
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double>(elapsed).count();
}

uint64_t calibrate_pool_size_with(std::optional<uint64_t> parallelism,
                                  const std::function<double(uint64_t)>& measure) {
  if (!parallelism || *parallelism <= 1) return 1;
  const uint64_t p = *parallelism;
  constexpr double kEpsilon = 0x1p-52;
  uint64_t accepted = 1;
  double previous = measure(1);
  for (uint64_t e = 2; e <= p; e *= 2) {
    const double t = measure(e);
    if (previous / std::max(t, kEpsilon) < 1.15) break;
    accepted = e;
    previous = t;
  }
  return accepted;
}

uint64_t calibrate_pool_size() {
  return calibrate_pool_size_with(available_parallelism(), time_pool_workload);
}

}  // namespace quendry::pipeline
