// links: quendry_pipeline
// Candidate search over 200,000 fingerprints on the calibrated comparison pool, against a plain
// single-thread popcount loop over the same pairs divided by the pool size.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "engine/pipeline/comparison_pool.h"

namespace {

using namespace quendry::bench;

using quendry::pipeline::CandidatePair;
using quendry::pipeline::PackedFingerprints;

struct Bits {
  uint64_t lo, hi;
};

// The reference: every pair, one XOR and two popcounts, candidates kept in order.
__attribute__((target("popcnt"), noinline)) size_t reference_loop(const std::vector<Bits>& b,
                                                                  std::vector<CandidatePair>& out) {
  const size_t n = b.size();
  const Bits* p = b.data();
  for (size_t i = 0; i < n; ++i) {
    const Bits a = p[i];  // held in registers: the stores below cannot alias it
    for (size_t j = i + 1; j < n; ++j) {
      const auto d = static_cast<uint32_t>(__builtin_popcountll(a.lo ^ p[j].lo) +
                                           __builtin_popcountll(a.hi ^ p[j].hi));
      if (d <= 16) out.push_back({i, j, d, 0});
    }
  }
  return out.size();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  std::mt19937_64 rng(7);
  std::vector<PackedFingerprints> fps(n);
  for (size_t k = 0; k < n; ++k) {
    if (k % 20 == 19) {  // a near copy of the previous file
      fps[k] = fps[k - 1];
      fps[k][k % 16] ^= 0x11;
      continue;
    }
    for (auto& byte : fps[k]) byte = static_cast<uint8_t>(rng());
  }
  std::vector<uint64_t> all(n);
  for (size_t k = 0; k < n; ++k) all[k] = k;
  std::vector<Bits> bits(n);
  for (size_t k = 0; k < n; ++k) std::memcpy(&bits[k], fps[k].data(), 16);

  const uint64_t pool_size = quendry::pipeline::calibrate_pool_size();
  auto pool = quendry::pipeline::build_comparison_pool(pool_size);

  std::vector<CandidatePair> ref, found;
  const PairedRuns runs = paired_runs(
      5,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        found = pool->find_candidate_pairs(fps, all, 16, false);
        return seconds_since(t0);
      },
      [&] {
        ref.clear();
        const auto t0 = std::chrono::steady_clock::now();
        reference_loop(bits, ref);
        // Ideally split over the pool's threads.
        return seconds_since(t0) / static_cast<double>(pool_size);
      });
  if (found != ref) {
    std::fprintf(stderr, "candidate lists differ: %zu vs %zu\n", found.size(), ref.size());
    return 1;
  }
  std::printf("fingerprints %zu, pairs %.3g, candidates %zu, pool %llu threads\n", n,
              static_cast<double>(n) * static_cast<double>(n - 1) / 2, found.size(),
              static_cast<unsigned long long>(pool_size));
  std::printf("reference single thread %.3f s, pool %.3f s\n",
              median(runs.ref) * static_cast<double>(pool_size), median(runs.ours));
  print_figure("candidate_search_vs_ideal_split", runs.ratios, "ratio", "<=", 1.3);
  return 0;
}
