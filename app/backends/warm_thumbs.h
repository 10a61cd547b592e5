// The thumbnail warm-up after a scan: renders ahead of time, into the thumbnail cache, the
// thumbnails of the groups that come first in the group list's wasted-bytes order, so that the
// image scheme serves them from the cache instead of decoding on the event-loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/backends/engine_backend.h"
#include "app/backends/thumbs/thumb_source.h"
#include "engine/platform/fault_points.h"

namespace quendry::backends {

// At most this many thumbnails, and at most four per group (its representatives).
inline constexpr size_t kMaxWarmJobs = 2000;

// The warm-up's named point: both workers were started and are about to be joined (they may have
// ended already).
inline constexpr std::string_view kBeforeWarmWorkersJoined = "before_warm_workers_joined";

// What a warm-up reports to, and asks, the one who started it. Called from both workers.
class WarmHost {
 public:
  virtual ~WarmHost() = default;
  // False once the review the warm-up was started for is no longer the current one (another
  // library chosen, or another review stored in its place).
  virtual bool is_current() const noexcept = 0;
  // The thumbs-warmed event {done, total}; a failure to send is the host's to ignore.
  virtual void thumbs_warmed(uint64_t done, uint64_t total) noexcept = 0;
};

// The job list, taken in one pass under the engine's state lock: every group, dismissed and
// promoted ones included, largest wasted bytes first (equal ones by group id); per group its
// representative item ids in order; an id met before is skipped, and so is an id whose member
// has no stable file id; at most kMaxWarmJobs.
std::vector<ThumbSource> collect_warm_thumbs(const EngineBackend& engine);

// Whether thumbs-warmed is sent for this count: at the end and every 32 thumbnails.
bool warm_progress_is_reported(uint64_t done, uint64_t total);

struct WarmSummary {
  uint64_t total = 0;
  uint64_t done = 0;
};

// Renders the jobs with two workers and returns when both have ended and were joined; no worker is
// started for an empty list. Each worker ends once the host answers stale, after the rendering in
// hand, and reports nothing from then on. A rendering that answers none counts as done. `points`
// is called at kBeforeWarmWorkersJoined.
WarmSummary warm_thumb_jobs(const std::vector<ThumbSource>& jobs, const std::string& thumbs_dir,
                            WarmHost& host, const PointHook& points = {});

// collect_warm_thumbs, then warm_thumb_jobs. The caller runs it on a thread of its own, holding
// the engine for as long as it runs.
WarmSummary warm_thumbs(const EngineBackend& engine, const std::string& thumbs_dir, WarmHost& host,
                        const PointHook& points = {});

}  // namespace quendry::backends
