// `quendry-dev warm LIBRARY --settings DIR [--stale-after-first-event]`: scans the library as the
// engine does, then runs the thumbnail warm-up into DIR/thumbs, printing each thumbs-warmed
// event as it is sent and finally {"total","done"}. With --stale-after-first-event the review
// counts as replaced once the first event has been sent.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "app/backends/warm_thumbs.h"
#include "app/review/dismiss.h"
#include "app/review/store/dismissal_file.h"
#include "crates/platform/json_text.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

class PrintingHost final : public backends::WarmHost {
 public:
  explicit PrintingHost(bool stale_after_first) : stale_after_first_(stale_after_first) {}
  bool is_current() const noexcept override { return !stale_; }
  void thumbs_warmed(uint64_t done, uint64_t total) noexcept override {
    std::lock_guard<std::mutex> lock(out_mutex_);
    std::printf("%s\n",
                json_dump(OrderedJson{{"event", "thumbs-warmed"}, {"done", done}, {"total", total}})
                    .c_str());
    std::fflush(stdout);
    if (stale_after_first_) stale_ = true;
  }

 private:
  const bool stale_after_first_;
  std::atomic<bool> stale_{false};
  std::mutex out_mutex_;  // one event line at a time
};

int failed(const std::string& message) {
  std::printf("%s\n", json_dump(OrderedJson{{"failed", message}}).c_str());
  return 1;
}

int run_warm(const std::vector<std::string>& args) {
  std::string root, settings;
  bool stale_after_first = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--settings" && i + 1 < args.size()) {
      settings = args[++i];
    } else if (args[i] == "--stale-after-first-event") {
      stale_after_first = true;
    } else if (!args[i].starts_with("--") && root.empty()) {
      root = args[i];
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty() || settings.empty()) {
    std::fprintf(stderr,
                 "usage: quendry-dev warm LIBRARY --settings DIR [--stale-after-first-event]\n");
    return 2;
  }
  // The scan job's steps up to the stored review; no scan events are printed.
  auto cache_path = backends::fingerprint_cache_path(settings, root);
  if (!cache_path) return failed(cache_path.error());
  auto dismissal_path = review::library_dismissals_path(settings, root);
  if (!dismissal_path) return failed(dismissal_path.error());
  auto outcome = backends::run_scan_and_match(
      *cache_path, root, "dev-warm-" + std::to_string(std::time(nullptr)), 1,
      pipeline::new_cancel_token(), pipeline::new_scan_progress());
  if (!outcome)
    return failed(outcome.error().cancelled ? "scan cancelled" : outcome.error().message);
  auto engine =
      backends::build_engine_backend(*outcome, review::load_dismissal_records(*dismissal_path));
  if (auto bound = backends::bind_library_root(*engine, root); !bound)
    return failed("could not resolve the library folder: " + bound.error().text());

  PrintingHost host(stale_after_first);
  const backends::WarmSummary summary = backends::warm_thumbs(*engine, settings + "/thumbs", host);
  std::printf("%s\n",
              json_dump(OrderedJson{{"total", summary.total}, {"done", summary.done}}).c_str());
  return 0;
}

Registrar warm_cmd{{"warm", "LIBRARY --settings DIR [--stale-after-first-event]", run_warm}};

}  // namespace
}  // namespace quendry::dev
