// Whether the GLib desktops list a plan's trash folders, over 2,000 folders whose trash lies at
// their volume's mount point: asked with the table taken once for the plan, as the plan preview
// asks, against the same look at each folder's trash place without the question. The figure is
// their ratio: the question must cost little beside the look. Also printed: the same with the
// table taken folder by folder (the process's copy, read again only when the mounts change), and
// one reading of it by GLib.
// links: quendry_platform
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/platform/desktop_mounts.h"
#include "engine/platform/trash.h"

namespace {

using namespace quendry;
using namespace quendry::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 2000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "trash_listing_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class Ask>
double time_folders(const std::vector<std::string>& folders, Ask&& ask) {
  const auto t0 = Clock::now();
  for (const std::string& folder : folders) ask(folder);
  return seconds_since(t0);
}

}  // namespace

int main() {
  pin_to_one_cpu();
  const fs::path dir = make_temp_dir("qtrash-listing-bench");
  std::vector<std::string> folders;
  for (int i = 0; i < kFolders; ++i) {
    folders.push_back((dir / ("f" + std::to_string(i))).string());
    fs::create_directories(folders.back());
  }
  // Without a home trash every folder's trash is its volume's, at the top of the volume's mount.
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  auto top = trash_top_of_folder(folders[0]);
  if (!top || top->top_dir != top->mount_point)
    die("the temporary folder's trash does not lie at its mount point: GLib would not be asked");

  auto usable = [&] {
    return time_folders(folders, [](const std::string& f) { (void)trash_usable_for_folder(f); });
  };
  auto once_a_plan = [&] {
    DesktopMountsOnce mounts;
    return time_folders(folders,
                        [&](const std::string& f) { (void)trash_place_for_folder(f, mounts); });
  };
  auto once_a_folder = [&] {
    return time_folders(folders, [](const std::string& f) { (void)trash_place_for_folder(f); });
  };
  auto reading = [] {
    const auto t0 = Clock::now();
    if (desktop_mounts().empty()) die("GLib reads no mount");
    return seconds_since(t0);
  };
  const auto runs = alternating_runs<double>(7, {once_a_plan, usable, once_a_folder, reading});
  std::printf(
      "trash place of %d folders at a mount point: the GLib question asked with the table taken "
      "once %.1f ms, without the question %.1f ms, with the table taken a folder %.1f ms; one "
      "reading by GLib %.3f ms (%zu mounts)\n",
      kFolders, median(runs[0]) * 1e3, median(runs[1]) * 1e3, median(runs[2]) * 1e3,
      median(runs[3]) * 1e3, desktop_mounts().size());
  print_figure("trash_listing_2000_folders_vs_trash_place_alone", ratios_of(runs[0], runs[1]), "x",
               "<=", 1.2);
  fs::remove_all(dir);
}
