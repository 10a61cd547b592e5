// `quendry-dev warm LIBRARY --settings DIR [--stale-after-first-event]`: scans the library as the
// engine does, then runs the thumbnail warm-up into DIR/thumbs, printing each thumbs-warmed
// event as it is sent and finally {"total","done"}. With --stale-after-first-event the review
// counts as replaced once the first event has been sent.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "app/backends/warm_thumbs.h"
#include "engine/platform/json_text.h"
#include "tools/quendry-dev/engine_review.h"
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
  auto built = build_engine_review(settings, root, "dev-warm-" + std::to_string(std::time(nullptr)),
                                   1, "scan cancelled");
  if (!built) return failed(built.error());

  PrintingHost host(stale_after_first);
  const backends::WarmSummary summary =
      backends::warm_thumbs(*built->engine, settings + "/thumbs", host);
  std::printf("%s\n",
              json_dump(OrderedJson{{"total", summary.total}, {"done", summary.done}}).c_str());
  return 0;
}

Registrar warm_cmd{{"warm", "LIBRARY --settings DIR [--stale-after-first-event]", run_warm}};

}  // namespace
}  // namespace quendry::dev
