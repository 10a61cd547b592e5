// The command layer's own cost: group_detail and group_window through dispatch (argument text in,
// answer text out) against the back-end call plus reply_text; a whole real scan through
// start_scan against the engine's scan, build and bind called directly, on a warm cache; and the
// asynchronous promote_all and copy_plan_to_folder against the back end's promotion and a copy
// under the run lease and journal called directly; the audit report through dispatch against the
// executable subset it is built from, and its rendering against writing the same bytes to a file.
// links: quendry_commands quendry_photo_fixtures
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/backends/demo_backend.h"
#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/commands/report_export.h"
#include "app/plan/plan_runs.h"
#include "app/records/json_write.h"
#include "app/review/store/dismissal_file.h"
#include "bench/bench_util.h"
#include "bench/pairs_review.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/pipeline/comparison_pool.h"
#include "engine/pipeline/testing/photo_fixtures.h"

using namespace quendry;
using namespace quendry::commands;

namespace {

// Each timed body adds a result size here, and writes to a volatile cannot be removed by the
// optimizer, so the work that produces those sizes stays inside the timed region.
volatile std::size_t sink_bytes = 0;

// Counts only the events that end a scan, whether it completed or failed. It lets a caller block
// until a given number of scans have finished.
class CompletionSink final : public EventSink {
 public:
  void emit(std::string_view name, const std::string&) noexcept override {
    // Progress and every other event name are ignored. Only the two final events move the count.
    if (name != kScanComplete && name != kScanFailed) return;
    std::lock_guard lock(mutex_);
    ++finals_;
    changed_.notify_all();
  }
  // The argument n is a running total, not a delta. The scan figure passes ++scans, so its second
  // scan waits until two final events have arrived in all.
  void wait_for(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finals_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int finals_ = 0;
};

// Runs a command and returns the byte length of its answer body. The size is read as soon as
// dispatch returns, so it reflects only an answer given during the call; asynchronous commands go
// through dispatch_and_wait instead.
std::size_t dispatch_size(Dispatcher& d, const char* name, const std::string& args) {
  std::size_t size = 0;
  Responder responder(name, [&size](Answer a) { size = a.body.size(); });
  d.dispatch(name, args, responder);
  return size;
}

// Dispatches an asynchronous command and waits for its answer.
Answer dispatch_and_wait(Dispatcher& d, const char* name, const std::string& args) {
  // The answer may be delivered on another thread, so the mutex and condition variable guard the
  // optional that carries it across.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Answer> answer;
  Responder responder(name, [&](Answer a) {
    std::lock_guard lock(mutex);
    answer = std::move(a);
    answered.notify_all();
  });
  d.dispatch(name, args, responder);
  std::unique_lock lock(mutex);
  // The predicate covers an answer that arrived before the wait began, and it also covers spurious
  // wakeups.
  answered.wait(lock, [&] { return answer.has_value(); });
  return *answer;
}

// Reports the paired runs' ratios against an upper bound.
void print_figure(const char* name, const bench::PairedRuns& runs, double bound) {
  bench::print_figure(name, runs.ratios, "ratio", "<=", bound);
}

// Measures dispatch overhead against the demo back end. This dispatcher is built without the
// default command services.
void review_figures() {
  const auto dir = bench::make_temp_dir("quendry-commands-bench");
  auto state = std::move(AppState::open(dir.string() + "/s", dir.string() + "/s")).value();
  CompletionSink sink;
  Dispatcher dispatcher(*state, sink);
  // The demo back end is built with an empty dismissal store.
  auto review = std::make_shared<backends::DemoBackend>(review::DismissalStore{});
  // The generation is read after set_library, so the review is stored against the library just
  // set. The stored result is discarded.
  state->set_library("mock://Photos");
  (void)state->store_review(state->library_generation(), review);

  constexpr int kGroups = 10'000;
  // Each of the seven pairs times dispatch, meaning parsing, routing and the responder, against
  // the direct back-end call plus reply_text. The difference between the two is the command
  // layer's cost.
  const auto detail = bench::paired_runs(
      7,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int g = 0; g < kGroups; ++g)
          sink_bytes = sink_bytes + dispatch_size(dispatcher, "group_detail",
                                                  "{\"groupId\":" + std::to_string(g) + "}");
        return bench::seconds_since(t0);
      },
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int g = 0; g < kGroups; ++g) {
          auto r = review->group_detail(static_cast<uint64_t>(g));
          // reply_text serializes the direct result, so both sides pay for turning the group into
          // answer text.
          sink_bytes = sink_bytes + reply_text(*r).size();
        }
        return bench::seconds_since(t0);
      });
  std::printf("group_detail x%d: dispatch %.4f s, back end %.4f s (medians)\n", kGroups,
              bench::median(detail.ours), bench::median(detail.ref));

  GroupViewDto view;
  // The view is set once, outside both timings, so both sides window the same ordering: wasted
  // bytes, largest first.
  view.sort = {{GroupSortKey::WastedBytes, SortDirection::Desc}};
  (void)review->group_view(view);
  const auto windows = bench::paired_runs(
      7,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        // The windows start at 0, 100, and so on up to 49,900, with 100 groups each.
        for (int w = 0; w < 500; ++w)
          sink_bytes = sink_bytes +
                       dispatch_size(dispatcher, "group_window",
                                     "{\"start\":" + std::to_string(w * 100) + ",\"count\":100}");
        return bench::seconds_since(t0);
      },
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int w = 0; w < 500; ++w) {
          auto bytes = review->group_window(static_cast<uint64_t>(w) * 100, 100);
          // The window's bytes are copied into a string, so the direct side also produces text it
          // can measure.
          sink_bytes = sink_bytes + std::string(bytes.begin(), bytes.end()).size();
        }
        return bench::seconds_since(t0);
      });
  std::printf("500 windows of 100: dispatch %.4f s, back end %.4f s (medians)\n",
              bench::median(windows.ours), bench::median(windows.ref));
  // The dispatched group_detail may cost at most 1.25 times the direct call, and group_window at
  // most 1.10 times.
  print_figure("commands_group_detail_dispatch_vs_backend", detail, 1.25);
  print_figure("commands_group_window_dispatch_vs_backend", windows, 1.10);
  std::filesystem::remove_all(dir);
}

void scan_figure() {
  const auto dir = bench::make_temp_dir("quendry-commands-scan-bench");
  const std::string root = dir.string() + "/lib";
  // With seed i / 2 + 1, consecutive files share an image: i = 6 and i = 7 both use seed 4. That
  // makes 1,000 duplicate pairs. Because i % 20 picks the folder, those two land in d6 and d7.
  for (uint32_t i = 0; i < 2000; ++i) {
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(48, 36, i / 2 + 1), 85);
    fixtures::write_file(root + "/d" + std::to_string(i % 20) + "/" + std::to_string(i) + ".jpg",
                         bytes);
  }
  const std::string data = dir.string() + "/s";
  auto state = std::move(AppState::open(data, data)).value();
  CompletionSink sink;
  // This dispatcher carries the default command services, which the select_library and start_scan
  // commands use here.
  Dispatcher dispatcher(*state, sink, default_command_services());
  dispatch_size(dispatcher, "select_library", "{\"root\":\"" + root + "\"}");
  int scans = 0;
  // Times from dispatching start_scan to its final event. The scans counter is shared with
  // wait_for and counts up from the first, warm-up scan.
  auto through_commands = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    dispatch_size(dispatcher, "start_scan", R"({"discardReview":true})");
    sink.wait_for(++scans);
    const double seconds = bench::seconds_since(t0);
    // The thumbnail warm-up the scan started ends before anything else is timed.
    dispatcher.wait_idle(std::chrono::minutes(10));
    return seconds;
  };
  through_commands();  // warms the cache and calibrates the pool once, as a first scan does
  // The pool size is read after the warm-up scan has calibrated it, so the direct side runs on the
  // same thread count.
  const uint64_t pool = *state->comparison_pool_size()->size;
  // Repeats the engine work directly: the cache path, scan and match, a build with dismissals
  // loaded from the library's dismissal file, then binding to the root.
  auto direct = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    auto cache = backends::fingerprint_cache_path(data, root);
    auto outcome = backends::run_scan_and_match(*cache, root, "bench", pool, new_cancel_token(),
                                                pipeline::new_scan_progress());
    auto engine = backends::build_engine_backend(
        *outcome, review::load_dismissal_records(*review::library_dismissals_path(data, root)));
    (void)backends::bind_library_root(*engine, root);
    // The group count goes into the sink so the built engine counts as used.
    sink_bytes = sink_bytes + engine->group_count();
    return bench::seconds_since(t0);
  };
  const auto runs = bench::paired_runs(10, through_commands, direct);
  std::printf("scan of 2,000 photos, warm cache: start_scan %.4f s, direct %.4f s (medians)\n",
              bench::median(runs.ours), bench::median(runs.ref));
  // Waits for the background work started by the last timed scan before the directory is removed.
  dispatcher.wait_idle(std::chrono::minutes(10));
  print_figure("commands_start_scan_vs_direct_scan", runs, 1.10);
  std::filesystem::remove_all(dir);
}

// Byte-identical pairs of photos made large by bytes after the image's end (read by promotion
// and copies, never decoded), scanned once; the scan's outcome builds any number of twin reviews.
struct PairLibrary {
  std::filesystem::path dir;
  std::string root, data;
  pipeline::MatchOutcome outcome;

  // Writes pairs p0, p1, and so on, each holding a.jpg and b.jpg with identical bytes. The tail is
  // filled with p's low byte; for example, p = 300 fills it with 44. The constructor then scans
  // the library once, with a pool of 2.
  explicit PairLibrary(int pairs, std::size_t tail_bytes)
      : dir(bench::make_temp_dir("quendry-commands-async-bench")),
        root(dir.string() + "/lib"),
        data(dir.string() + "/s") {
    for (int p = 0; p < pairs; ++p) {
      auto bytes =
          fixtures::encode_jpeg(fixtures::smooth_image(48, 36, static_cast<uint32_t>(p) + 1), 85);
      bytes.resize(bytes.size() + tail_bytes, static_cast<uint8_t>(p));
      for (const char* name : {"/a.jpg", "/b.jpg"})
        fixtures::write_file(root + "/p" + std::to_string(p) + name, bytes);
    }
    // The data directory must exist before a fingerprint cache path is asked for under it.
    std::filesystem::create_directories(data);
    auto cache = backends::fingerprint_cache_path(data, root);
    outcome = std::move(*backends::run_scan_and_match(*cache, root, "bench", 2, new_cancel_token(),
                                                      pipeline::new_scan_progress()));
  }
  ~PairLibrary() { std::filesystem::remove_all(dir); }

  // Each call builds a fresh engine from the same stored outcome with no dismissals. This lets a
  // review changed by promotion be replaced by an unchanged twin for the next run.
  std::shared_ptr<backends::EngineBackend> review() const {
    auto engine = backends::build_engine_backend(outcome, review::DismissalStore{});
    (void)backends::bind_library_root(*engine, root);
    return engine;
  }
};

void promotion_figure() {
  // 100 pairs, each with a 1 MiB tail (1 << 20 bytes).
  const PairLibrary lib(100, 1 << 20);
  auto state = std::move(AppState::open(lib.data, lib.data)).value();
  CompletionSink sink;
  Dispatcher dispatcher(*state, sink, default_command_services());
  state->set_library(lib.root);
  // The twin outlives the lambda, so the previous run's back end is released at the assignment
  // below, before t0, rather than during any measurement.
  std::shared_ptr<backends::EngineBackend> twin;
  const auto runs = bench::paired_runs(
      16,
      [&] {
        (void)state->store_review(state->library_generation(), lib.review());
        const auto t0 = std::chrono::steady_clock::now();
        // promote_all answers asynchronously, so the time covers the wait for its answer.
        sink_bytes = sink_bytes + dispatch_and_wait(dispatcher, "promote_all", "{}").body.size();
        return bench::seconds_since(t0);
      },
      [&] {
        twin = lib.review();
        const auto t0 = std::chrono::steady_clock::now();
        sink_bytes = sink_bytes + reply_text(*twin->promote_all()).size();
        return bench::seconds_since(t0);
      });
  std::printf("promote_all over 100 pairs of 1 MiB: dispatch %.4f s, back end %.4f s (medians)\n",
              bench::median(runs.ours), bench::median(runs.ref));
  print_figure("commands_promote_all_dispatch_vs_backend", runs, 1.05);
}

void copy_figure() {
  // 256 << 10 bytes gives a 262,144-byte tail per pair.
  const PairLibrary lib(100, 256 << 10);
  auto state = std::move(AppState::open(lib.data, lib.data)).value();
  CompletionSink sink;
  Dispatcher dispatcher(*state, sink, default_command_services());
  dispatch_size(dispatcher, "select_library", "{\"root\":\"" + lib.root + "\"}");
  // The review is promoted directly and then stored, so the plan built from it has promotions to
  // copy.
  auto review = lib.review();
  (void)review->promote_all();
  (void)state->store_review(state->library_generation(), review);
  std::string digest;
  {
    // The digest is read from the preview's answer, or is empty if the answer has no digest field.
    // The responder sits in a block that ends once dispatch returns.
    Responder responder("plan_preview_subset",
                        [&digest](Answer a) { digest = Json::parse(a.body).value("digest", ""); });
    dispatcher.dispatch("plan_preview_subset", "{}", responder);
  }
  const std::string digest_args = "{\"planDigest\":\"" + digest + "\"}";
  // The plan is confirmed with the preview's digest. Every timed copy then passes the same digest.
  dispatch_size(dispatcher, "confirm_plan", digest_args);
  // The direct side copies from this same subset's sources and uses the journal anchor of the
  // library root.
  auto subset = review->build_executable_subset();
  const auto sources = plan::copy_sources_of(subset->groups);
  const std::string anchor = plan::journal_anchor_of(lib.root);

  int copies = 0;
  // Both sides share one counter, so each run, whichever side it belongs to, copies into its own
  // new out<N> directory.
  auto fresh_destination = [&] {
    const std::string out = lib.dir.string() + "/out" + std::to_string(copies++);
    std::filesystem::create_directories(out);
    return out;
  };
  const auto runs = bench::paired_runs(
      16,
      [&] {
        const std::string out = fresh_destination();
        const std::string args =
            "{\"planDigest\":\"" + digest + "\",\"destination\":\"" + out + "\"}";
        const auto t0 = std::chrono::steady_clock::now();
        const Answer a = dispatch_and_wait(dispatcher, "copy_plan_to_folder", args);
        const double seconds = bench::seconds_since(t0);
        // A refused copy is reported, but its time is still returned and counted.
        if (a.kind != AnswerKind::Json) std::fprintf(stderr, "copy refused: %s\n", a.body.c_str());
        sink_bytes = sink_bytes + a.body.size();
        return seconds;
      },
      [&] {
        const std::string out = fresh_destination();
        const auto t0 = std::chrono::steady_clock::now();
        // The lease and the journal, named copy-<nanoseconds>, are both acquired inside the
        // timing, matching the command's work under them.
        auto lease = mutate::acquire_run_lease(anchor);
        auto journal =
            mutate::open_journal(anchor, "copy-" + std::to_string(mutate::now_ns_since_epoch()));
        auto report = mutate::copy_plan_run(sources, out, {lib.root}, *journal, *lease);
        { auto closing = std::move(journal); }
        sink_bytes = sink_bytes + mutate::copied_count(*report);
        return bench::seconds_since(t0);
      });
  std::printf("copy of 100 files of 256 KiB: dispatch %.4f s, direct %.4f s (medians)\n",
              bench::median(runs.ours), bench::median(runs.ref));
  print_figure("commands_copy_plan_dispatch_vs_direct", runs, 1.05);
}

// ---- the audit report ----

void write_whole(const std::string& path, const std::string& bytes) {
  // Creates or truncates the file with mode 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A single write must take every byte. A short or failed write aborts rather than letting a
  // partial write be timed.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

void export_figures() {
  constexpr int kPairs = 10'000;
  const auto dir = bench::make_temp_dir("quendry-export-bench");
  const std::string lib = dir.string() + "/lib";
  std::filesystem::create_directories(lib);
  // The library holds 10,000 promoted pairs.
  auto engine = bench::promoted_pairs_review(lib, kPairs);

  auto state = std::move(AppState::open(dir.string() + "/s", dir.string() + "/s")).value();
  CompletionSink sink;
  Dispatcher dispatcher(*state, sink);
  state->set_library(lib);
  (void)state->store_review(state->library_generation(), engine);

  const auto exported = bench::paired_runs(
      7,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t size = dispatch_size(dispatcher, "export_report", R"({"format":"Csv"})");
        // The CSV answer must be at least 100 bytes per pair, that is, 1,000,000 bytes for 10,000
        // pairs. Anything shorter aborts the run.
        if (size < 100 * kPairs) std::abort();
        sink_bytes = sink_bytes + size;
        return bench::seconds_since(t0);
      },
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto subset = engine->build_executable_subset();
        // The reference is just the executable subset the report is built from, checked to hold
        // one group per pair.
        if (!subset.ok() || subset->groups.size() != kPairs) std::abort();
        return bench::seconds_since(t0);
      });
  std::printf("export_report Csv, %d groups: dispatch %.1f ms, executable subset %.1f ms\n", kPairs,
              bench::median(exported.ours) * 1e3, bench::median(exported.ref) * 1e3);

  // The audit is built once, outside both timings, so the second figure compares rendering alone
  // against file writes.
  auto audit = build_audit_report(*engine, lib, 0);
  if (!audit.ok() || audit->rows.size() != kPairs) std::abort();
  const std::string file = dir.string() + "/report.out";
  // Rendered once here to give the write side the exact bytes that rendering produces.
  const std::string csv = render_report_csv(*audit);
  const std::string json = render_report_json(*audit);
  const auto rendered = bench::paired_runs(
      9,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        sink_bytes = sink_bytes + render_report_csv(*audit).size();
        sink_bytes = sink_bytes + render_report_json(*audit).size();
        return bench::seconds_since(t0);
      },
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        write_whole(file, csv);
        // Both writes target one file, so the JSON truncates the CSV just written.
        write_whole(file, json);
        return bench::seconds_since(t0);
      });
  std::printf("rendering CSV %zu + JSON %zu bytes: %.2f ms, writing them to a file %.2f ms\n",
              csv.size(), json.size(), bench::median(rendered.ours) * 1e3,
              bench::median(rendered.ref) * 1e3);
  // Report export may cost up to 1.30 times the subset build. Rendering may cost up to 3 times
  // writing the same bytes.
  print_figure("commands_export_report_vs_executable_subset", exported, 1.30);
  print_figure("commands_report_render_vs_file_write", rendered, 3.00);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main() {
  // Each figure creates and removes its own temporary directory, so they run independently in this
  // order.
  export_figures();
  review_figures();
  promotion_figure();
  copy_figure();
  scan_figure();
  return 0;
}
