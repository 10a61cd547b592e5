// The engine back end: building and binding a review of 200,000 members against copying the
// comparison outcome and building its folder table, how the build scales from 50,000 members,
// and thumb_source against the same lookups in a plain hash map.
// links: quendry_backends
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "app/review/store/dismissal_file.h"
#include "bench/bench_util.h"

using namespace quendry;

namespace {

// Rounds for every figure in this file; each printed time is the median over these rounds.
constexpr int kRuns = 7;
// Only the first 1,000 groups get a dismissal record; with fewer groups the loop stops at the
// group count.
constexpr size_t kDismissals = 1'000;

// Inputs shared by the timed cases, built once before any timing; groups holds the rows that an
// engine built from outcome and dismissals produces.
struct Fixture {
  pipeline::MatchOutcome outcome;
  review::DismissalStore dismissals;  // complete records naming the first groups
  std::vector<review::GroupRow> groups;
};

Fixture make_fixture(size_t groups) {
  Fixture f;
  // Four members a group: 50,000 groups give the 200,000 members the printout names, and 12,500
  // give 50,000.
  f.outcome = backends::testing::synthetic_outcome(groups, 4, 2'000);
  for (size_t g = 0; g < kDismissals && g < groups; ++g) {
    review::DismissalRecord r;
    for (const auto& m : f.outcome.groups[g].members)
      r.member_fingerprints.push_back({*m.file_id, m.size_bytes, m.mtime_ns});
    // Sorted, so a record's fingerprint list is the same whatever order the group lists its
    // members in.
    std::sort(r.member_fingerprints.begin(), r.member_fingerprints.end());
    r.pipeline_id = f.outcome.pipeline_id;
    r.complete = true;
    f.dismissals.records.push_back(std::move(r));
  }
  // An untimed build whose group rows feed the reference case, so build_folder_table works on the
  // rows the timed build makes.
  auto engine = backends::build_engine_backend(f.outcome, f.dismissals);
  f.groups = engine->lock_state()->groups;
  return f;
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return bench::seconds_since(t0);
}

// Times one build plus binding to the empty temp folder; a failed bind or a group count other than
// the outcome's aborts rather than printing a time.
double build_and_bind(const Fixture& f, const std::string& root) {
  return seconds_of([&] {
    auto engine = backends::build_engine_backend(f.outcome, f.dismissals);
    if (!backends::bind_library_root(*engine, root)) std::abort();
    if (engine->group_count() != f.outcome.groups.size()) std::abort();
  });
}

// Reference work: a full copy of the outcome and a folder table over the precomputed rows;
// comparing their sizes uses both results.
double copy_and_folder_table(const Fixture& f) {
  return seconds_of([&] {
    pipeline::MatchOutcome copy = f.outcome;
    review::FolderTable table = review::build_folder_table(f.groups);
    if (copy.groups.size() != table.total_bytes.size()) std::abort();
  });
}

}  // namespace

int main() {
  const auto root = bench::make_temp_dir("quendry-engine-bench");
  const Fixture big = make_fixture(50'000);
  const Fixture small = make_fixture(12'500);

  const auto builds = bench::alternating_runs<double>(
      kRuns, {[&] { return build_and_bind(big, root); }, [&] { return copy_and_folder_table(big); },
              [&] { return build_and_bind(small, root); }});
  const std::vector<double>&build_big = builds[0], &reference = builds[1], &build_small = builds[2];
  std::printf(
      "engine build and bind: %.1f ms at 200000 members, %.1f ms at 50000; copy and "
      "folder table %.1f ms\n",
      bench::median(build_big) * 1e3, bench::median(build_small) * 1e3,
      bench::median(reference) * 1e3);

  // thumb_source: one locked lookup and a copy of the path, against the same in a plain map.
  auto engine = backends::build_engine_backend(big.outcome, {});
  // Copied out of the locked state once, so the reference loop looks up the same entries without
  // any lock.
  std::unordered_map<uint64_t, review::MemberIdentity> plain = engine->lock_state()->identity_map;
  const uint64_t items = plain.size();
  constexpr int kCalls = 1'000'000;
  uint64_t sink = 0;
  const auto lookups = bench::paired_runs(
      kRuns,
      [&] {
        return seconds_of([&] {
          for (int k = 0; k < kCalls; ++k) {
            // Both loops use this id sequence: ids run from 1 to items and the stride 7919
            // scatters them, so with 200,000 items k = 26 gives 1 + 205,894 % 200,000 = 5,895.
            const uint64_t id = 1 + (uint64_t(k) * 7919) % items;
            auto source = engine->thumb_source(id);
            sink += source ? source->path.size() : 0;
          }
        });
      },
      [&] {
        return seconds_of([&] {
          for (int k = 0; k < kCalls; ++k) {
            const uint64_t id = 1 + (uint64_t(k) * 7919) % items;
            auto it = plain.find(id);
            // An absent id, or an entry without a file_id, counts as an empty path; a found path
            // is copied into a new string.
            std::string path = it != plain.end() && it->second.file_id ? it->second.path : "";
            sink += path.size();
          }
        });
      });
  // Nonzero only if some lookup returned a path; reading sink also keeps both loops' results in
  // use.
  if (sink == 0) std::abort();
  const double t = bench::median(lookups.ours);
  const double l = bench::median(lookups.ref);
  // Per-call nanoseconds are the median seconds of 1,000,000 calls times 1e9 over kCalls, so 0.05
  // s gives 50 ns.
  std::printf("thumb_source: %.1f ns a call, plain lookup %.1f ns\n", t * 1e9 / kCalls,
              l * 1e9 / kCalls);
  std::filesystem::remove_all(root);

  // Each figure is the per-round ratio set against its bound: build at most 1.5 times the
  // reference, 200,000 members at most 5 times 50,000, thumb_source at most 3 times the plain
  // lookup.
  bench::print_figure("engine_build_200k_vs_copy_and_folder_table",
                      bench::ratios_of(build_big, reference), "x", "<=", 1.5, 4);
  bench::print_figure("engine_build_scale_200k_vs_50k", bench::ratios_of(build_big, build_small),
                      "x", "<=", 5, 4);
  bench::print_figure("thumb_source_vs_map_lookup", lookups.ratios, "x", "<=", 3, 4);
  return 0;
}
