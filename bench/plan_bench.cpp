// Promotion, the executable-subset preview and the recovery report, each against the work it
// cannot avoid, measured in the same run on the same files:
//   promotion       vs one `openssl dgst -sha256` reading every file once;
//   subset preview  vs one open+fstat and one realpath per planned file;
//   recovery report vs the sqlite3 program's two UPDATEs and distinct-path count on a copy.
// links: quendry_plan quendry_backends quendry_mutate
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/plan/recovery_report.h"
#include "app/records/json_write.h"
#include "bench/bench_util.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"

namespace {

using namespace quendry;
using namespace quendry::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ends the bench with exit status 1 after naming the failure on stderr; used where a library error
// carries text worth printing.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "plan_bench: %s\n", what);
  std::exit(1);
}

// An engine over pairs of equal files, bound to `lib`.
std::shared_ptr<backends::EngineBackend> engine_of_pairs(const std::string& lib,
                                                         const std::vector<std::string>& firsts) {
  // Each path in firsts forms a group with its .copy twin, joined by one Identical edge from
  // member 0 to member 1; the engine comes back bound but not promoted.
  pipeline::MatchOutcome outcome;
  outcome.scan_id = "bench";
  outcome.incarnation = "bench";
  outcome.pipeline_id = "bench/1";
  for (const std::string& a : firsts) {
    pipeline::GroupRecord g;
    g.members = {member_of(a), member_of(a + ".copy")};
    g.edges.push_back(pipeline::PairMatch{0, 1, 0, 0, 0, pipeline::MatchClass::Identical});
    outcome.groups.push_back(std::move(g));
  }
  auto engine = backends::build_engine_backend(outcome, {});
  if (!backends::bind_library_root(*engine, lib).ok()) std::abort();
  return engine;
}

void copy_file(const std::string& from, const std::string& to) {
  // overwrite_existing lets the copy replace a file already at the target instead of throwing.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

PairedRuns promote_figure(const fs::path& dir) {
  constexpr int kGroups = 32;
  // 16 << 20 is 16 MiB; file g gets g extra bytes, so group 3's files hold 16,777,219 bytes and no
  // two groups share a size.
  constexpr size_t kBytes = 16u << 20;
  const std::string lib = (dir / "promote").string();
  fs::create_directories(lib);
  std::vector<std::string> firsts;
  for (int g = 0; g < kGroups; ++g) {
    const std::string a = lib + "/p" + std::to_string(g) + ".jpg";
    write_data_file(a, kBytes + static_cast<size_t>(g));
    copy_file(a, a + ".copy");
    firsts.push_back(a);
  }
  // A fresh engine is built outside the timed span, so every timed promote_all starts from an
  // unpromoted engine and the timing covers promotion alone.
  auto time_ours = [&] {
    auto engine = engine_of_pairs(lib, firsts);
    auto t0 = Clock::now();
    auto summary = engine->promote_all();
    double s = seconds_since(t0);
    if (!summary.ok() || summary->groups_verified != kGroups) std::abort();
    return s;
  };
  // The least work that proves the pairs equal: one hash pass over every file, in one program.
  std::vector<std::string> dgst = {"openssl", "dgst", "-sha256"};
  // All 64 paths go to one openssl process, so process start is paid once per round.
  for (const std::string& a : firsts) dgst.insert(dgst.end(), {a, a + ".copy"});
  auto time_ref = [&] {
    auto t0 = Clock::now();
    if (!run_quiet(dgst)) std::abort();
    return seconds_since(t0);
  };
  // Five rounds; the result holds both series and their per-round ratios.
  auto runs = paired_runs(5, time_ours, time_ref);
  std::printf("promote_all %d groups of 2 x %zu MiB: %.0f ms (one openssl dgst pass %.0f ms)\n",
              kGroups, kBytes >> 20, median(runs.ours) * 1e3, median(runs.ref) * 1e3);
  return runs;
}

PairedRuns subset_figure(const fs::path& dir) {
  // 10,000 pairs of 256-byte files, 20,000 files in all, each also listed in files for the
  // reference loop.
  constexpr int kGroups = 10000;
  const std::string lib = (dir / "subset").string();
  fs::create_directories(lib);
  std::vector<std::string> firsts;
  std::vector<std::string> files;
  for (int g = 0; g < kGroups; ++g) {
    const std::string a = lib + "/s" + std::to_string(g) + ".jpg";
    write_data_file(a, 256);
    copy_file(a, a + ".copy");
    firsts.push_back(a);
    files.push_back(a);
    files.push_back(a + ".copy");
  }
  auto engine = engine_of_pairs(lib, firsts);
  // Promoted once before the rounds; only building the subset is timed, and every round must
  // return all 10,000 groups.
  if (!engine->promote_all().ok()) std::abort();
  auto time_ours = [&] {
    auto t0 = Clock::now();
    auto subset = engine->build_executable_subset();
    double s = seconds_since(t0);
    if (!subset.ok() || subset->groups.size() != kGroups) std::abort();
    return s;
  };
  // The reference opens and fstats each file, then resolves its path; summing sizes into seen puts
  // every fstat result to use.
  auto time_ref = [&] {
    auto t0 = Clock::now();
    size_t seen = 0;
    char resolved[PATH_MAX];
    for (const std::string& f : files) {
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
      ::close(fd);
      if (::realpath(f.c_str(), resolved) == nullptr) std::abort();
      seen += static_cast<size_t>(st.st_size);
    }
    double s = seconds_since(t0);
    if (seen == 0) std::abort();
    return s;
  };
  auto runs = paired_runs(5, time_ours, time_ref);
  std::printf("executable subset %d groups: %.1f ms (identity reads %.1f ms)\n", kGroups,
              median(runs.ours) * 1e3, median(runs.ref) * 1e3);
  return runs;
}

// A journal holding one run of 100,000 items, half of them left "trashing", half "planned".
void leave_interrupted_run(const std::string& anchor, int run) {
  auto lease = mutate::acquire_run_lease(anchor);
  if (!lease) die(lease.error().text().c_str());
  auto journal = mutate::open_journal(anchor, "run-" + std::to_string(run));
  if (!journal) die(journal.error().text().c_str());
  std::vector<mutate::JournalGroupRow> groups;
  // 50,000 groups of two items give the 100,000 items; item paths take the form
  // /lib/r<run>-<group>-<k>.jpg.
  for (int g = 0; g < 50000; ++g) {
    mutate::JournalGroupRow row{
        "g" + std::to_string(g), "verified", "/lib/keep.jpg", "kept", std::string(64, 'a'), 3, {}};
    for (int k = 0; k < 2; ++k)
      row.items.push_back({"/lib/r" + std::to_string(run) + "-" + std::to_string(g) + "-" +
                               std::to_string(k) + ".jpg",
                           std::string(64, 'a'), "1:1", 10, 10});
    groups.push_back(std::move(row));
  }
  if (auto planned = mutate::journal_plan(*journal, *lease, groups); !planned)
    die(planned.error().text().c_str());
  // Only paths ending in -0.jpg match, the first item of each group, so 50,000 items become
  // trashing and the other 50,000 stay as journal_plan left them.
  if (!lease->connection().exec("UPDATE items SET state = 'trashing' WHERE path LIKE '%-0.jpg'"))
    std::abort();
}

PairedRuns recovery_figure(const fs::path& dir) {
  const std::string lib = (dir / "recovery").string();
  fs::create_directories(lib);
  const std::string anchor = lib + "/brevalith-journal-anchor";
  // Set before the journal path is looked up, so the state home lies inside the bench folder that
  // main removes.
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  const std::string journal = *mutate::journal_path_for_library(anchor);
  const std::string copy = (dir / "copy.db").string();
  // The reference's two updates turn trashing items indeterminate and planned items skipped, then
  // it counts distinct paths; it runs on the copy, leaving the journal for the report.
  const std::string sql =
      "UPDATE items SET state='indeterminate', detail='x' WHERE state='trashing';"
      "UPDATE items SET state='skipped', detail='y' WHERE state='planned';"
      "SELECT COUNT(DISTINCT path) FROM items WHERE state IN ('indeterminate','trashing');";
  size_t resolved = 0;
  int run = 0;
  // Every round begins with a new journal holding one interrupted run, so that each report
  // resolves the same 100,000 items; the reference works on a copy in the same state
  // (checkpointed into the main file).
  auto interrupt = [&] {
    // Removing the database with its -wal and -shm files makes leave_interrupted_run start from an
    // empty journal; fs::remove on a missing file only returns false.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(journal + suffix);
    // run++ gives every round its own run name.
    leave_interrupted_run(anchor, run++);
    // TRUNCATE writes the WAL into the main file and empties it, so copying the main file alone
    // carries the whole state.
    if (!run_quiet({"sqlite3", journal, "PRAGMA wal_checkpoint(TRUNCATE);"}))
      die("sqlite3 could not checkpoint the journal");
    copy_file(journal, copy);
  };
  auto time_ours = [&] {
    auto t0 = Clock::now();
    auto report = plan::build_recovery_report(lib);
    const double s = seconds_since(t0);
    // A failed report ends the bench with the command's error text; an empty one means nothing was
    // resolved and the time would not measure the work.
    if (!report) die(command_error_text(report.error()).c_str());
    if (report->items.empty()) die("the report resolved nothing");
    // Kept for the printout; every round starts from the same journal content.
    resolved = report->items.size();
    return s;
  };
  auto time_ref = [&] {
    auto t0 = Clock::now();
    if (!run_quiet({"sqlite3", copy, sql})) die("sqlite3 could not update the copy");
    return seconds_since(t0);
  };
  const auto times = alternating_runs<double>(5, {time_ours, time_ref}, interrupt);
  // times[0] is the report and times[1] the sqlite3 program, paired here with their per-round
  // ratios.
  PairedRuns runs{times[0], times[1], ratios_of(times[0], times[1])};
  std::printf("recovery report resolving %zu items: %.0f ms (sqlite3 program %.0f ms)\n", resolved,
              median(runs.ours) * 1e3, median(runs.ref) * 1e3);
  return runs;
}

}  // namespace

int main() {
  const fs::path dir = make_temp_dir("qplan-bench");
  // Recovery, promotion and subset each make their own subfolder of dir, so they share no files.
  const PairedRuns recovery = recovery_figure(dir);
  const PairedRuns promote = promote_figure(dir);
  const PairedRuns subset = subset_figure(dir);
  // The files are removed before the figures print; only the collected times are needed.
  fs::remove_all(dir);
  // Bounds: promotion at most 1.25 times one hash pass, and the subset preview and the recovery
  // report at most 3 times their references.
  print_figure("promote_all_vs_one_openssl_dgst_pass", promote.ratios, "x", "<=", 1.25);
  print_figure("subset_preview_vs_identity_reads", subset.ratios, "x", "<=", 3);
  print_figure("recovery_report_100k_vs_sqlite3_cli", recovery.ratios, "x", "<=", 3);
  return 0;
}
