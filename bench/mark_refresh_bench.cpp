// What one mark costs the command thread on a large review: the mark and the reads the review
// screen sends right after it (the changed group's row, the decision and dismissal summaries and
// the header's accounting), through dispatch, on a review of 50,000 verified pairs, each with its
// copy planned for removal; against group_detail of the same groups in the same run, the cheapest
// command a person waits on. For scale, the same work is printed with a whole window of 100 rows
// in place of the one row, and with the whole audit report in place of the accounting.
// links: quendry_commands

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/commands/dispatcher.h"
#include "bench/bench_util.h"
#include "bench/pairs_review.h"

using namespace quendry;
using namespace quendry::commands;

namespace {

constexpr int kPairs = 50'000;
// Marks (and group_detail calls) per timed run: one run is far longer than the clock's step.
constexpr int kBatch = 20;
// The rows the page reads after a mark, and a whole window of them for scale.
constexpr const char* kOneRow = R"({"start":0,"count":1})";
constexpr const char* kWindow = R"({"start":0,"count":100})";

volatile std::size_t sink_bytes = 0;

class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

std::size_t dispatch_size(Dispatcher& d, const char* name, const std::string& args) {
  std::size_t size = 0;
  Responder responder(name, [&size](Answer a) { size = a.body.size(); });
  if (!d.dispatch(name, args, responder)) std::abort();
  return size;
}

std::string group_arg(uint64_t group) {
  return "{\"groupId\":" + std::to_string(group) + "}";
}

}  // namespace

int main() {
  const auto dir = bench::make_temp_dir("quendry-mark-refresh-bench");
  const std::string lib = dir.string() + "/lib";
  std::filesystem::create_directories(lib);
  auto engine = bench::promoted_pairs_review(lib, kPairs);
  if (engine->report_accounting().reclaimable_files != kPairs) std::abort();

  auto state = std::move(AppState::open(dir.string() + "/s", dir.string() + "/s")).value();
  NullSink sink;
  Dispatcher dispatcher(*state, sink);
  state->set_library(lib);
  (void)state->store_review(state->library_generation(), engine);
  dispatch_size(dispatcher, "group_view", R"({"view":{"sort":[["WastedBytes","Desc"]]}})");

  // Each mark keeps the planned copy of a group no run has marked yet, so every mark changes the
  // review; the kept copy's item id is read before the runs.
  std::vector<std::string> keep_args;
  for (uint64_t g = 0; g < static_cast<uint64_t>(kPairs); ++g) {
    const auto detail = engine->group_detail(g);
    if (!detail.ok() || detail->members.size() != 2) std::abort();
    keep_args.push_back(R"({"groupId":)" + std::to_string(g) + R"(,"itemId":)" +
                        std::to_string(detail->members[1].item_id) + R"(,"mark":"keep"})");
  }
  uint64_t next_group = 0;

  // The mark and what the page reads after it, `accounting` naming the header's source and
  // `rows` the window. The page reads the changed group's row at its place in the view; every
  // place costs the same, so the first stands for it.
  auto one_mark = [&](const char* accounting, const std::string& accounting_args,
                      const char* rows = kOneRow) {
    const uint64_t g = next_group++;
    if (g >= keep_args.size()) std::abort();
    std::size_t bytes = dispatch_size(dispatcher, "set_member_mark", keep_args[g]);
    bytes += dispatch_size(dispatcher, "group_window", rows);
    bytes += dispatch_size(dispatcher, "decision_summary", "{}");
    bytes += dispatch_size(dispatcher, "dismissal_summary", "{}");
    bytes += dispatch_size(dispatcher, accounting, accounting_args);
    sink_bytes = sink_bytes + bytes;
  };
  uint64_t detail_group = 0;
  auto time_batch = [&](const std::function<void()>& one, int count = kBatch) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < count; ++k) one();
    return bench::seconds_since(t0) / count;
  };

  const auto runs = bench::alternating_runs<double>(
      9, {[&] { return time_batch([&] { one_mark("report_accounting", "{}"); }); },
          [&] {
            return time_batch([&] {
              sink_bytes = sink_bytes + dispatch_size(dispatcher, "group_detail",
                                                      group_arg(detail_group++ % kPairs));
            });
          },
          [&] {
            // The report takes long enough to be timed alone.
            return time_batch([&] { one_mark("export_report", R"({"format":"Json"})"); }, 1);
          },
          [&] { return time_batch([&] { one_mark("report_accounting", "{}", kWindow); }); }});
  const auto& mark = runs[0];
  const auto& detail = runs[1];
  const auto& with_report = runs[2];
  const auto& with_window = runs[3];

  // Each read after a mark on its own, for where the time goes.
  auto each = [&](const char* name, const std::string& args) {
    return time_batch([&] { sink_bytes = sink_bytes + dispatch_size(dispatcher, name, args); });
  };
  std::printf(
      "%d planned removals: one mark and its reads %.3f ms (with 100 rows %.3f ms, with the whole "
      "report %.1f ms), group_detail %.4f ms (medians)\n",
      kPairs, bench::median(mark) * 1e3, bench::median(with_window) * 1e3,
      bench::median(with_report) * 1e3, bench::median(detail) * 1e3);
  std::printf(
      "  alone: report_accounting %.3f ms, decision_summary %.3f ms, dismissal_summary %.3f ms, "
      "group_window(1 row) %.3f ms, group_window(100 rows) %.3f ms, export_report %.1f ms\n",
      each("report_accounting", "{}") * 1e3, each("decision_summary", "{}") * 1e3,
      each("dismissal_summary", "{}") * 1e3, each("group_window", kOneRow) * 1e3,
      each("group_window", kWindow) * 1e3,
      time_batch([&] { dispatch_size(dispatcher, "export_report", R"({"format":"Json"})"); }, 1) *
          1e3);
  bench::print_figure("mark_refresh_vs_group_detail", bench::ratios_of(mark, detail), "ratio",
                      "<=", 2.0);
  std::printf("  with 100 rows in place of the changed row: ratio %.2f (median)\n",
              bench::median(bench::ratios_of(with_window, detail)));
  std::filesystem::remove_all(dir);
  return 0;
}
