// The comparison pool: the candidate search over packed 128-bit fingerprints on a thread pool
// whose size is calibrated by measurement, once per process, by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/pipeline/compare.h"
#include "engine/pipeline/thread_pool.h"

namespace quendry::pipeline {

// Which inner loop the search runs: the fastest this processor has, or the plain one that
// every x86-64 runs (tests compare the two).
enum class SearchKernel { Fastest, Portable };

class ComparisonPool final : public CandidateFinder {
 public:
  explicit ComparisonPool(std::unique_ptr<ThreadPool> pool,
                          SearchKernel kernel = SearchKernel::Fastest)
      : pool_(std::move(pool)), kernel_(kernel) {}
  size_t size() const { return pool_->size(); }

  std::vector<CandidatePair> find_candidate_pairs(std::span<const PackedFingerprints> fingerprints,
                                                  std::span<const uint64_t> included,
                                                  uint32_t threshold,
                                                  bool allow_rotations) override;

 private:
  std::unique_ptr<ThreadPool> pool_;
  SearchKernel kernel_;
};

// A pool of max(threads, 1) threads. A pool that cannot be built is a broken invariant: the
// program stops with a message beginning "comparison pool".
std::unique_ptr<ComparisonPool> build_comparison_pool(uint64_t threads,
                                                      SearchKernel kernel = SearchKernel::Fastest);

// The number of threads the process may run on (its CPU affinity), or nothing when unknown.
std::optional<uint64_t> available_parallelism();

// Seconds taken by the calibration workload on a fresh pool of exactly `threads` threads.
double time_pool_workload(uint64_t threads);

// Doubles the thread count from 1 while each doubling is at least 1.15 times faster, never
// beyond the available parallelism; one available thread (or an unknown count) answers 1
// without measuring.
uint64_t calibrate_pool_size_with(std::optional<uint64_t> parallelism,
                                  const std::function<double(uint64_t threads)>& measure);
uint64_t calibrate_pool_size();

}  // namespace quendry::pipeline
