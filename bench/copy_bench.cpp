// The verified copy of one file (revalidation hash, streamed copy, flush, read-back hash) against
// the same work done by standard programs in the same run: openssl dgst of the source, cp, sync
// of the copy, openssl dgst of the copy. Page cache warm, pinned to one CPU, median of runs.
// links: quendry_mutate
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include "engine/mutate/copy/copy.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"

extern char** environ;

namespace {

using namespace quendry::bench;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr size_t kFileBytes = size_t{128} << 20;

quendry::mutate::ReviewedFile reviewed(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) std::abort();
  auto digest = quendry::mutate::sha256_file(path);
  if (!digest) std::abort();
  return {path, quendry::file_id_text(st, path), *digest, static_cast<uint64_t>(st.st_size),
          static_cast<uint64_t>(quendry::mtime_ns_of(st))};
}

double time_ours(const quendry::mutate::ReviewedFile& source, const std::string& dest_dir) {
  auto t0 = Clock::now();
  auto out = quendry::mutate::copy_one_verified(source, dest_dir, {});
  double s = seconds_since(t0);
  auto* copied = std::get_if<quendry::mutate::CopyOutcome::Copied>(&out.outcome);
  if (copied == nullptr) std::abort();
  fs::remove(copied->destination);
  return s;
}

double time_reference(const std::string& source, const std::string& dest_dir) {
  const std::string dest = dest_dir + "/ref.bin";
  auto t0 = Clock::now();
  if (!run_quiet({"openssl", "dgst", "-sha256", source})) std::abort();
  if (!run_quiet({"cp", source, dest})) std::abort();
  if (!run_quiet({"sync", dest})) std::abort();
  if (!run_quiet({"openssl", "dgst", "-sha256", dest})) std::abort();
  double s = seconds_since(t0);
  fs::remove(dest);
  return s;
}

}  // namespace

int main() {
  pin_to_one_cpu();

  const fs::path dir = make_temp_dir("qcopy-bench");
  fs::create_directories(dir / "lib");
  fs::create_directories(dir / "dest");
  const std::string source = (dir / "lib/photo.bin").string();
  write_data_file(source, kFileBytes);
  const auto record = reviewed(source);
  const std::string dest_dir = (dir / "dest").string();

  auto [ours, ref, ratios] = paired_runs(
      kRuns, [&] { return time_ours(record, dest_dir); },
      [&] { return time_reference(source, dest_dir); });
  std::printf("verified copy 128 MiB: %.1f ms (openssl dgst + cp + sync + openssl dgst %.1f ms)\n",
              median(ours) * 1e3, median(ref) * 1e3);
  fs::remove_all(dir);
  print_figure("verified_copy_vs_dgst_cp_sync_dgst", ratios, "x", "<=", 1.2);
  return 0;
}
