// SHA-256 of a file and promotion byte verification, against openssl dgst and cmp on the same
// files in the same run (page cache warm, pinned to one CPU, median of several runs).
// links: quendry_mutate
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/mutate/verify/promote.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"

extern char** environ;

namespace {

using namespace quendry::bench;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quendry::mutate::PromotionInput;

// Each paired figure takes this many runs of both sides, and the printed times are their medians.
constexpr int kRuns = 7;

// Hashes the file once, untimed, so that both sides start with its pages already read; aborts if
// the hash fails.
void warm(const std::string& path) {
  if (!quendry::mutate::sha256_file(path)) std::abort();
}

double time_ours_sha(const std::string& path) {
  auto t0 = Clock::now();
  if (!quendry::mutate::sha256_file(path)) std::abort();
  return seconds_since(t0);
}

double time_openssl_sha(const std::string& path) {
  auto t0 = Clock::now();
  if (!run_quiet({"openssl", "dgst", "-sha256", path})) std::abort();
  return seconds_since(t0);
}

// Aborts unless every input lands in one single class, so the figure only counts a verification
// that judged all members alike.
double time_ours_promotion(const std::vector<PromotionInput>& in) {
  auto t0 = Clock::now();
  auto out = quendry::mutate::verify_members_for_promotion(in);
  double s = seconds_since(t0);
  if (out.classes.size() != 1 || out.classes[0].size() != in.size()) std::abort();
  return s;
}

// Hashes each member, then compares each later member with the first: for four members that is
// four openssl dgst runs and three cmp runs, all in this one timed span.
double time_reference_promotion(const std::vector<PromotionInput>& in) {
  auto t0 = Clock::now();
  for (const auto& m : in) {
    if (!run_quiet({"openssl", "dgst", "-sha256", m.path})) std::abort();
  }
  for (size_t i = 1; i < in.size(); ++i) {
    if (!run_quiet({"cmp", in[0].path, in[i].path})) std::abort();
  }
  return seconds_since(t0);
}

// Aborts when stat fails, so every member gets a file id text before anything is timed.
std::string file_id(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) std::abort();
  return quendry::file_id_text(st, path);
}

}  // namespace

int main() {
  pin_to_one_cpu();

  const fs::path dir = make_temp_dir("qsha-bench");

  const std::string big = (dir / "big.bin").string();
  // 256 << 20 is 268,435,456 bytes (256 MiB), which is why 256 divided by the median seconds gives
  // MiB/s below.
  write_data_file(big, size_t{256} << 20);
  warm(big);
  PairedRuns sha = paired_runs(
      kRuns, [&] { return time_ours_sha(big); }, [&] { return time_openssl_sha(big); });
  std::printf("sha256_file 256 MiB: %.1f ms (openssl dgst %.1f ms), %.0f MiB/s\n",
              median(sha.ours) * 1e3, median(sha.ref) * 1e3, 256.0 / median(sha.ours));
  fs::remove(big);

  std::vector<PromotionInput> members;
  // Four 64 MiB files, each warmed like the big one, paired with its file id as the promotion
  // input.
  for (int i = 0; i < 4; ++i) {
    std::string p = (dir / ("m" + std::to_string(i) + ".bin")).string();
    write_data_file(p, size_t{64} << 20);
    warm(p);
    members.push_back({p, file_id(p)});
  }
  PairedRuns promo = paired_runs(
      kRuns, [&] { return time_ours_promotion(members); },
      [&] { return time_reference_promotion(members); });
  std::printf("promotion 4 x 64 MiB: %.1f ms (4 openssl dgst + 3 cmp %.1f ms)\n",
              median(promo.ours) * 1e3, median(promo.ref) * 1e3);
  // The files go before the figures are printed, since the figures use only the timings already
  // collected.
  fs::remove_all(dir);

  print_figure("sha256_file_vs_openssl_dgst", sha.ratios, "x", "<=", 1.1);
  print_figure("promotion_vs_openssl_dgst_and_cmp", promo.ratios, "x", "<=", 1.2);
  return 0;
}
