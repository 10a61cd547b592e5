// The command layer's own cost: group_detail and group_window through dispatch (argument text in,
// answer text out) against the back-end call plus reply_text, and a whole real scan through
// start_scan against the engine's scan, build and bind called directly, on a warm cache.
// links: quendry_commands quendry_photo_fixtures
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

}  // namespace

int main() {
  review_figures();
  scan_figure();
  return 0;
}
