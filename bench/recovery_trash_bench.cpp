// The recovery report's look at the trash: a report over 500 unresolved items against a report
// over one, both beside a home trash of 20,000 files on the photos' own device, measured in the
// same run. Each pass reads the trash once into an index by identity, so the 500 items must cost
// little more than the one: the figure is their ratio.
// links: quendry_plan quendry_backends quendry_mutate
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/plan/recovery_report.h"
#include "app/records/json_write.h"
#include "bench/bench_util.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"

namespace {

using namespace quendry;
using namespace quendry::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTrashFiles = 20000;
constexpr int kItems = 500;
constexpr int kFolderFiles = 500;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "recovery_trash_bench: %s\n", what.c_str());
  std::exit(1);
}

// A home trash of kTrashFiles photos, each with its record, as a desktop leaves it.
void fill_trash(const std::string& trash) {
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  for (int i = 0; i < kTrashFiles; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".JPG";
    write_small_file(trash + "/files/" + name, "trashed photo " + std::to_string(i));
    write_small_file(
        trash + "/info/" + name + ".trashinfo",
        "[Trash Info]\nPath=/home/user/Pictures/" + name + "\nDeletionDate=2024-01-01T00:00:00\n");
  }
}

// A library folder holding kFolderFiles photos, and a journal whose run left `items` of its
// photos unresolved: their calls were in flight when the run stopped, and the disk shows them
// nowhere (not at their names, in no trash, under no safety link). Each report looks for every
// one of them again.
void leave_unresolved(const std::string& lib, int items, dev_t dev) {
  fs::create_directories(lib);
  for (int i = 0; i < kFolderFiles; ++i)
    write_small_file(lib + "/kept_" + std::to_string(i) + ".jpg", "kept photo");
  const std::string anchor = lib + "/brevalith-journal-anchor";
  auto lease = mutate::acquire_run_lease(anchor);
  if (!lease) die(lease.error().text());
  auto journal = mutate::open_journal(anchor, "run-1");
  if (!journal) die(journal.error().text());
  mutate::JournalGroupRow group{
      "g", "verified", lib + "/kept_0.jpg", "kept", std::string(64, 'a'), items + 1, {}};
  // Inode numbers far above any the trash's files were given, on the trash's own device: the
  // trash is read for them, and holds none of them.
  for (int i = 0; i < items; ++i)
    group.items.push_back(
        {lib + "/gone_" + std::to_string(i) + ".jpg", std::string(64, 'a'),
         std::to_string(dev) + ":" + std::to_string(4'000'000'000ULL + static_cast<unsigned>(i)),
         100, 1'700'000'000'000'000'000});
  if (auto planned = mutate::journal_plan(*journal, *lease, {group}); !planned)
    die(planned.error().text());
  if (!lease->connection().exec("UPDATE items SET state = 'indeterminate', detail = 'x'"))
    die("could not leave the items indeterminate");
}

double time_report(const std::string& lib, size_t want_unresolved) {
  auto t0 = Clock::now();
  auto report = plan::build_recovery_report(lib);
  const double s = seconds_since(t0);
  if (!report) die(command_error_text(report.error()));
  if (report->unresolved.size() != want_unresolved)
    die("the report lists " + std::to_string(report->unresolved.size()) + " unresolved, not " +
        std::to_string(want_unresolved));
  return s;
}

}  // namespace

int main() {
  pin_to_one_cpu();
  const fs::path dir = make_temp_dir("qrecovery-bench");
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string trash = (dir / "data/Trash").string();
  fill_trash(trash);
  struct stat st {};
  if (::stat((trash + "/files").c_str(), &st) != 0) die("no trash");
  const std::string one = (dir / "one").string(), many = (dir / "many").string();
  leave_unresolved(one, 1, st.st_dev);
  leave_unresolved(many, kItems, st.st_dev);

  const auto times = alternating_runs<double>(
      7, {[&] { return time_report(one, 1); }, [&] { return time_report(many, kItems); }});
  const std::vector<double> ratios = ratios_of(times[1], times[0]);
  std::printf(
      "recovery report beside a %d-file home trash: %d unresolved items %.1f ms, one item "
      "%.1f ms\n",
      kTrashFiles, kItems, median(times[1]) * 1e3, median(times[0]) * 1e3);
  fs::remove_all(dir);
  print_figure("recovery_report_500_unresolved_vs_one_20k_trash", ratios, "x", "<=", 2);
  return 0;
}
