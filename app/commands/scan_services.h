// What the scan jobs use beyond the application state: the engine that scans a real library,
// the demo back end, and the thumbnail warm-up. Production wiring comes from
// default_scan_services(); tests put scripted doubles in their place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "app/commands/review_handle.h"
#include "app/records/event_records.h"
#include "app/review/dismiss.h"
#include "app/review/store/dismissal_file.h"
#include "engine/pipeline/scan_config.h"
#include "engine/platform/fault_points.h"
#include "engine/platform/result.h"

namespace quendry::commands {

struct RealScanInputs {
  std::string root;
  std::string cache_path;
  std::string scan_id;
  std::uint64_t pool_size = 1;
  CancelToken cancel;
  pipeline::ScanProgress progress;
};

// A finished walk and comparison that is not yet a review.
class MatchedScan {
 public:
  virtual ~MatchedScan() = default;
  // Builds the review over the library's dismissal records and binds it to the canonical form
  // of `root`. On failure: the file-system error's text from the binding.
  virtual Result<ReviewHandle, std::string> build_and_bind(review::DismissalStore store,
                                                           const std::string& root) = 0;
};

struct ScanCancelled {};
// The scan's result: matched, cancelled, or the failure's text.
using ScanRunResult = std::variant<std::unique_ptr<MatchedScan>, ScanCancelled, std::string>;

class ScanEngine {
 public:
  virtual ~ScanEngine() = default;
  // The library's fingerprint cache file below `data_dir`, or why there is none.
  virtual Result<std::string, std::string> fingerprint_cache_path(const std::string& data_dir,
                                                                  const std::string& root) = 0;
  virtual std::uint64_t calibrate_pool_size() = 0;
  // Walks, decodes, fingerprints and compares; blocks for the whole scan.
  virtual ScanRunResult run_scan_and_match(const RealScanInputs& inputs) = 0;
};

// What the thumbnail warm-up is given when a real scan's review is installed.
struct WarmupRequest {
  ReviewHandle review;
  std::string thumbs_dir;
  std::uint64_t generation = 0;
  // Sends "thumbs-warmed" while `review` is still the current review of the library the scan
  // was made for.
  std::function<void(const ThumbsWarmedDto&)> send;
  // Whether `review` is still the current review: the same library, and the review slot holds
  // this very back end (not emptied, not replaced by a later scan's review).
  std::function<bool()> still_current;
  // Held while the warm-up runs, so that the dispatcher can tell it is not idle.
  std::shared_ptr<void> activity;
  // Called at the warm-up's named points; the application passes the empty hook.
  PointHook points;
};

struct ScanServices {
  std::shared_ptr<ScanEngine> engine;  // none: a real scan is refused with ScanFailed
  // Builds the demo library's back end over its dismissal records; none: a demo scan fails.
  std::function<ReviewHandle(review::DismissalStore)> build_demo_backend;
  // Starts the warm-up on a thread of its own and returns at once; none: no warm-up.
  std::function<void(WarmupRequest)> start_warmup;
  std::chrono::milliseconds demo_step{120};
  std::chrono::milliseconds progress_period{150};
};

}  // namespace quendry::commands
