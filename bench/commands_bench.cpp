// The command layer's own cost: group_detail and group_window through dispatch (argument text in,
// answer text out) against the back-end call plus reply_text, and a whole real scan through
// start_scan against the engine's scan, build and bind called directly, on a warm cache; the audit
// report through dispatch against the executable subset it is built from, and its rendering
// against writing the same bytes to a file.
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
#include <string>

#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "app/backends/mock_backend.h"
#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/commands/report_export.h"
#include "app/records/json_write.h"
#include "app/review/store/dismissal_file.h"
#include "bench/bench_util.h"
#include "crates/pipeline/comparison_pool.h"
#include "crates/pipeline/testing/photo_fixtures.h"

using namespace quendry;
using namespace quendry::commands;

namespace {

volatile std::size_t sink_bytes = 0;

class CompletionSink final : public EventSink {
 public:
  void emit(std::string_view name, const std::string&) noexcept override {
    if (name != kScanComplete && name != kScanFailed) return;
    std::lock_guard lock(mutex_);
    ++finals_;
    changed_.notify_all();
  }
  void wait_for(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finals_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int finals_ = 0;
};

std::size_t dispatch_size(Dispatcher& d, const char* name, const std::string& args) {
  std::size_t size = 0;
  Responder responder(name, [&size](Answer a) { size = a.body.size(); });
  d.dispatch(name, args, responder);
  return size;
}

void print_figure(const char* name, double value, double bound) {
  std::printf("figure %s %.3f ratio target <= %.2f\n", name, value, bound);
}

void review_figures() {
  const auto dir = bench::make_temp_dir("quendry-commands-bench");
  auto state = std::move(AppState::open(dir.string() + "/s", dir.string() + "/s")).value();
  CompletionSink sink;
  Dispatcher dispatcher(*state, sink);
  auto review = std::make_shared<backends::MockBackend>(review::DismissalStore{});
  state->set_library("mock://Photos");
  (void)state->store_review(state->library_generation(), review);

  constexpr int kGroups = 10'000;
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
          sink_bytes = sink_bytes + reply_text(*r).size();
        }
        return bench::seconds_since(t0);
      });
  std::printf("group_detail x%d: dispatch %.4f s, back end %.4f s (medians)\n", kGroups,
              bench::median(detail.ours), bench::median(detail.ref));

  GroupViewDto view;
  view.sort = {{GroupSortKey::WastedBytes, SortDirection::Desc}};
  (void)review->group_view(view);
  const auto windows = bench::paired_runs(
      7,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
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
          sink_bytes = sink_bytes + std::string(bytes.begin(), bytes.end()).size();
        }
        return bench::seconds_since(t0);
      });
  std::printf("500 windows of 100: dispatch %.4f s, back end %.4f s (medians)\n",
              bench::median(windows.ours), bench::median(windows.ref));
  print_figure("commands_group_detail_dispatch_vs_backend", bench::median(detail.ratios), 1.25);
  print_figure("commands_group_window_dispatch_vs_backend", bench::median(windows.ratios), 1.10);
  std::filesystem::remove_all(dir);
}

void scan_figure() {
  const auto dir = bench::make_temp_dir("quendry-commands-scan-bench");
  const std::string root = dir.string() + "/lib";
  for (uint32_t i = 0; i < 2000; ++i) {
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(48, 36, i / 2 + 1), 85);
    fixtures::write_file(root + "/d" + std::to_string(i % 20) + "/" + std::to_string(i) + ".jpg",
                         bytes);
  }
  const std::string data = dir.string() + "/s";
  auto state = std::move(AppState::open(data, data)).value();
  CompletionSink sink;
  Dispatcher dispatcher(*state, sink, default_command_services());
  dispatch_size(dispatcher, "select_library", "{\"root\":\"" + root + "\"}");
  int scans = 0;
  auto through_commands = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    dispatch_size(dispatcher, "start_scan", R"({"discardReview":true})");
    sink.wait_for(++scans);
    return bench::seconds_since(t0);
  };
  through_commands();  // warms the cache and calibrates the pool once, as a first scan does
  const uint64_t pool = *state->comparison_pool_size()->size;
  auto direct = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    auto cache = backends::fingerprint_cache_path(data, root);
    auto outcome = backends::run_scan_and_match(
        *cache, root, "bench", pool, pipeline::new_cancel_token(), pipeline::new_scan_progress());
    auto engine = backends::build_engine_backend(
        *outcome, review::load_dismissal_records(*review::library_dismissals_path(data, root)));
    (void)backends::bind_library_root(*engine, root);
    sink_bytes = sink_bytes + engine->group_count();
    return bench::seconds_since(t0);
  };
  // Pairs alternate which side runs first, so that neither always finds the other's warmth.
  bench::PairedRuns runs;
  for (int i = 0; i < 9; ++i) {
    double ours = 0, ref = 0;
    if (i % 2 == 0) {
      ours = through_commands();
      ref = direct();
    } else {
      ref = direct();
      ours = through_commands();
    }
    runs.ours.push_back(ours);
    runs.ref.push_back(ref);
    runs.ratios.push_back(ours / ref);
  }
  std::printf("scan of 2,000 photos, warm cache: start_scan %.4f s, direct %.4f s (medians)\n",
              bench::median(runs.ours), bench::median(runs.ref));
  dispatcher.wait_idle(std::chrono::minutes(10));
  print_figure("commands_start_scan_vs_direct_scan", bench::median(runs.ratios), 1.10);
  std::filesystem::remove_all(dir);
}

// ---- the audit report ----

pipeline::MemberRecord stat_member(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) std::abort();
  pipeline::MemberRecord m;
  m.path = path;
  m.file_id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  m.size_bytes = static_cast<uint64_t>(st.st_size);
  m.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return m;
}

void write_whole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

void export_figures() {
  constexpr int kPairs = 10'000;
  const auto dir = bench::make_temp_dir("quendry-export-bench");
  const std::string lib = dir.string() + "/lib";
  std::filesystem::create_directories(lib);
  pipeline::MatchOutcome outcome;
  outcome.scan_id = "bench";
  outcome.incarnation = "bench";
  outcome.pipeline_id = "bench/1";
  for (int p = 0; p < kPairs; ++p) {
    const std::string a = lib + "/d" + std::to_string(p % 50) + "-p" + std::to_string(p) + ".jpg";
    bench::write_data_file(a, 200 + static_cast<size_t>(p % 100));
    std::filesystem::copy_file(a, a + ".copy.jpg");
    pipeline::GroupRecord g;
    g.members = {stat_member(a), stat_member(a + ".copy.jpg")};
    g.edges.push_back(pipeline::PairMatch{0, 1, 0, 0, 0, pipeline::MatchClass::Identical});
    outcome.groups.push_back(std::move(g));
  }
  auto engine = backends::build_engine_backend(outcome, {});
  if (!backends::bind_library_root(*engine, lib).ok() || !engine->promote_all().ok()) std::abort();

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
        if (size < 100 * kPairs) std::abort();
        sink_bytes = sink_bytes + size;
        return bench::seconds_since(t0);
      },
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto subset = engine->build_executable_subset();
        if (!subset.ok() || subset->groups.size() != kPairs) std::abort();
        return bench::seconds_since(t0);
      });
  std::printf("export_report Csv, %d groups: dispatch %.1f ms, executable subset %.1f ms\n", kPairs,
              bench::median(exported.ours) * 1e3, bench::median(exported.ref) * 1e3);

  auto audit = build_audit_report(*engine, lib, 0);
  if (!audit.ok() || audit->rows.size() != kPairs) std::abort();
  const std::string file = dir.string() + "/report.out";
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
        write_whole(file, json);
        return bench::seconds_since(t0);
      });
  std::printf("rendering CSV %zu + JSON %zu bytes: %.2f ms, writing them to a file %.2f ms\n",
              csv.size(), json.size(), bench::median(rendered.ours) * 1e3,
              bench::median(rendered.ref) * 1e3);
  print_figure("commands_export_report_vs_executable_subset", bench::median(exported.ratios), 1.30);
  print_figure("commands_report_render_vs_file_write", bench::median(rendered.ratios), 3.00);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main() {
  export_figures();
  review_figures();
  scan_figure();
  return 0;
}
