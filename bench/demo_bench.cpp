// Building the demo back end (generation, fingerprints, re-applied dismissals, folder table),
// as a ratio against deep-copying the 50,000 groups it generates, measured in the same run.
// links: quendry_backends
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/backends/demo_backend.h"
#include "app/backends/demo_library.h"
#include "app/review/store/dismissal_file.h"
#include "bench/bench_util.h"

using namespace quendry;
using namespace quendry::backends;

namespace {

volatile uint64_t sink = 0;

double time_build(const review::DismissalStore& store) {
  review::DismissalStore copy = store;  // handed over by value, as the demo scan does
  const auto t0 = std::chrono::steady_clock::now();
  auto demo = std::make_unique<DemoBackend>(std::move(copy));
  const double seconds = bench::seconds_since(t0);
  sink = demo->group_count();
  return seconds;
}

double time_copy(const std::vector<review::GroupRow>& groups) {
  const auto t0 = std::chrono::steady_clock::now();
  auto copy = std::make_unique<std::vector<review::GroupRow>>(groups);
  const double seconds = bench::seconds_since(t0);
  sink = copy->size();
  return seconds;
}

// Every seventh group's record, 5,000 in all, each matching its group.
review::DismissalStore stored_dismissals(const std::vector<review::GroupRow>& groups) {
  review::DismissalStore store;
  const auto lists = demo_fingerprint_lists(groups);
  for (size_t i = 0; i < 5'000; ++i)
    store.records.push_back(
        {*lists[(i * 7) % groups.size()], std::string(kDemoPipelineId), false, true, 0});
  return store;
}

}  // namespace

int main() {
  bench::pin_to_one_cpu();
  const std::vector<review::GroupRow> groups = generate_demo_groups();
  const review::DismissalStore empty;
  const review::DismissalStore stored = stored_dismissals(groups);
  constexpr int kRuns = 7;

  const auto plain = bench::paired_runs(
      kRuns, [&] { return time_build(empty); }, [&] { return time_copy(groups); });
  const auto with_records = bench::paired_runs(
      kRuns, [&] { return time_build(stored); }, [&] { return time_copy(groups); });

  std::printf(
      "demo build %.1f ms (deep copy of its groups %.1f ms); with 5,000 dismissals %.1f ms\n",
      bench::median(plain.ours) * 1e3, bench::median(plain.ref) * 1e3,
      bench::median(with_records.ours) * 1e3);
  bench::print_figure("demo_build_vs_copy", plain.ratios, "ratio", "<=", 1.0, 2);
  bench::print_figure("demo_build_dismissals_vs_copy", with_records.ratios, "ratio", "<=", 1.2, 2);
  return 0;
}
