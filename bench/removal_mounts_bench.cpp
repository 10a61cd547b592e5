// A run of 2,000 removals to the trash of an ext4 disk at its own mount point (where the question
// whether the desktop's Trash lists that trash is asked of every photo), once with 400 more mounts
// in the table, as a machine with many snaps or containers has, and once with none, in a private
// mount namespace, alternating. A run reads the mount table once and again only when it changes,
// so the extra mounts must cost little: the figure is the ratio of the two runs. Needs root (a loop
// device and mounts); the disk image lives in /dev/shm where there is one, so that the flushes of
// the disk (which holds the journal too) cost what the machine's memory does and the mount table
// is what is measured.
// links: quendry_mutate
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/start_removal.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/testing/loop_volume.h"

namespace {

using namespace quendry;
using namespace quendry::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRemovals = 2000;
constexpr int kExtraMounts = 400;
// Runs of a shared machine vary by a tenth and more from one to the next: the median of nine.
constexpr int kRounds = 9;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "removal_mounts_bench: %s\n", what.c_str());
  std::exit(1);
}

mutate::ReviewedFile reviewed_now(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) die("cannot stat " + path);
  auto digest = mutate::sha256_file(path);
  if (!digest) die("cannot hash " + path);
  return mutate::ReviewedFile{path, file_id_text(st, path), *digest,
                              static_cast<uint64_t>(st.st_size),
                              static_cast<uint64_t>(mtime_ns_of(st))};
}

// A library of kRemovals pairs, each group a survivor and one copy to remove, and its plan.
std::vector<mutate::PlanGroup> fresh_library(const std::string& lib) {
  std::vector<mutate::PlanGroup> plan;
  for (int i = 0; i < kRemovals; ++i) {
    const std::string folder = lib + "/d" + std::to_string(i % 20);
    fs::create_directories(folder);
    const std::string bytes = "photo " + std::to_string(i);
    const std::string kept = folder + "/IMG_" + std::to_string(i) + ".JPG";
    const std::string copy = folder + "/IMG_" + std::to_string(i) + " copy.JPG";
    write_small_file(kept, bytes);
    write_small_file(copy, bytes);
    const mutate::ReviewedFile r = reviewed_now(copy);
    mutate::PlanGroup g{
        "g" + std::to_string(i), reviewed_now(kept), "oldest copy", {}, mutate::PlanTier::verified};
    g.removals.push_back(
        mutate::PlanRemoval{r.path, r.file_id, r.content_hash, r.size_bytes, r.mtime_ns, true});
    plan.push_back(std::move(g));
  }
  return plan;
}

// The extra mounts: small tmpfs mounts side by side, as snaps' and containers' mounts stand.
void mount_extra(const std::string& under) {
  for (int i = 0; i < kExtraMounts; ++i) {
    const std::string at = under + "/m" + std::to_string(i);
    fs::create_directories(at);
    if (::mount("bench-extra", at.c_str(), "tmpfs", 0, "size=64k") != 0)
      die("cannot mount the extra tmpfs at " + at);
  }
}

void unmount_extra(const std::string& under) {
  for (int i = 0; i < kExtraMounts; ++i)
    (void)::umount2((under + "/m" + std::to_string(i)).c_str(), MNT_DETACH);
}

}  // namespace

int main() {
  // Where no disk can be mounted here, the figure is not measured, and the other benchmarks run on.
  if (auto why = testing::LoopImage::why_not("ext4"); !why.empty()) {
    std::printf("removal_mounts_bench: not measured: %s\n", why.c_str());
    return 0;
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
    die("cannot make a private mount namespace");
  pin_to_one_cpu();
  const fs::path dir = make_temp_dir("qremoval-mounts-bench");
  const std::string image_dir = fs::is_directory("/dev/shm") ? "/dev/shm" : dir.string();
  const std::string image = image_dir + "/qremoval-mounts-bench-" + std::to_string(::getpid());
  const std::string disk = (dir / "disk").string(), extra = (dir / "extra").string();
  auto made = testing::LoopImage::make(image, 256u << 20, "ext4", {"-q", "-F", "-m", "0"});
  if (!made) die("mkfs.ext4 failed");
  auto device = made->mount_at(disk);
  fs::remove(image);  // the loop device keeps the image while it is mounted
  if (!device) die("cannot mount the disk image");
  // The private folder (journal, locks) on the disk too, so that its flushes cost no more than the
  // disk's; no home trash on it: every photo goes to the disk's own trash at its mount point.
  const std::string state = disk + "/state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string lib = disk + "/library";
  const std::string anchor = lib + "/" + std::string(mutate::kJournalAnchorName);

  int run_number = 0;
  auto run = [&](bool with_extra) {
    fs::remove_all(lib);
    fs::remove_all(disk + "/.Trash-" + std::to_string(::geteuid()));
    fs::remove_all(state);
    const std::vector<mutate::PlanGroup> plan = fresh_library(lib);
    if (with_extra) mount_extra(extra);
    ::sync();
    const auto t0 = Clock::now();
    auto report = mutate::start_removal(plan, anchor, lib, "run-" + std::to_string(++run_number),
                                        new_cancel_token(), PointHook());
    const double seconds = seconds_since(t0);
    if (with_extra) unmount_extra(extra);
    if (!report) die("the run failed: " + report.error().text());
    if (report->trashed != static_cast<size_t>(kRemovals))
      die("the run trashed " + std::to_string(report->trashed) + " of " +
          std::to_string(kRemovals) + ": " + report->outcomes.front().detail);
    return seconds;
  };
  const auto runs =
      alternating_runs<double>(kRounds, {[&] { return run(true); }, [&] { return run(false); }});
  std::printf(
      "a run of %d removals to a disk's own trash: with %d more mounts %.2f s, without %.2f s\n",
      kRemovals, kExtraMounts, median(runs[0]), median(runs[1]));
  print_figure("removal_run_2000_with_400_more_mounts_vs_none", ratios_of(runs[0], runs[1]), "x",
               "<=", 1.1);
  (void)::umount2(disk.c_str(), MNT_DETACH);
  fs::remove_all(dir);
}
