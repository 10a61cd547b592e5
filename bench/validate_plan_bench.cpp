// Plan validation of a large plan against the identity reads it cannot avoid (the live id and
// the resolved path of every survivor and removal), measured in the same run on the same files.
// Comparing every removal with every survivor and every other removal would make the ratio grow
// with the plan; the checks themselves must stay a small part of the cost.
// links: quendry_mutate
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/path_normalize.h"
#include "engine/mutate/removal/validate_plan.h"
#include "engine/platform/file_id.h"

namespace {

using namespace quendry::bench;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quendry::mutate;

constexpr int kGroups = 10000;
constexpr int kRemovalsPerGroup = 2;
constexpr int kRuns = 5;

ReviewedFile reviewed_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  ::close(fd);
  auto id = stable_file_id(path);
  if (!id) std::abort();
  return ReviewedFile{path, *id, std::string(64, 'a'), 0, 0};
}

// What validate_plan has to read for every file, and nothing else.
double time_identity_reads(const std::vector<PlanGroup>& plan) {
  auto t0 = Clock::now();
  size_t seen = 0;
  for (const PlanGroup& g : plan) {
    seen += stable_file_id(g.survivor.path).has_value();
    seen += normalize_path_lexically(g.survivor.path).size();
    for (const PlanRemoval& r : g.removals) {
      seen += stable_file_id(r.path).has_value();
      seen += normalize_path_lexically(r.path).size();
    }
  }
  double s = seconds_since(t0);
  if (seen == 0) std::abort();
  return s;
}

double time_validate(const std::vector<PlanGroup>& plan) {
  auto t0 = Clock::now();
  auto r = validate_plan(plan);
  double s = seconds_since(t0);
  if (!r.ok()) std::abort();
  return s;
}

}  // namespace

int main() {
  const fs::path dir = make_temp_dir("qplan-bench");

  std::vector<PlanGroup> plan;
  for (int g = 0; g < kGroups; ++g) {
    const std::string stem = (dir / ("p" + std::to_string(g))).string();
    PlanGroup group{"g" + std::to_string(g),
                    reviewed_file(stem + "-keep.jpg"),
                    "largest file",
                    {},
                    PlanTier::verified};
    for (int k = 0; k < kRemovalsPerGroup; ++k) {
      ReviewedFile f = reviewed_file(stem + "-copy" + std::to_string(k) + ".jpg");
      group.removals.push_back(
          PlanRemoval{f.path, f.file_id, f.content_hash, f.size_bytes, f.mtime_ns, true});
    }
    plan.push_back(std::move(group));
  }

  auto [ours, ref, ratios] = paired_runs(
      kRuns, [&] { return time_validate(plan); }, [&] { return time_identity_reads(plan); });
  fs::remove_all(dir);

  std::printf("validate_plan %d groups, %d files: %.1f ms (identity reads alone %.1f ms)\n",
              kGroups, kGroups * (1 + kRemovalsPerGroup), median(ours) * 1e3, median(ref) * 1e3);
  print_figure("validate_plan_vs_identity_reads", ratios, "x", "<=", 2.0);
  return 0;
}
