// The warm-up's job list and its two workers.
#include "app/backends/warm_thumbs.h"

#include <atomic>
#include <unordered_set>
#include <utility>

#include "app/backends/thumbs/image_cache.h"
#include "app/review/group_view.h"
#include "engine/platform/fatal.h"
#include "engine/platform/thread.h"

namespace quendry::backends {
namespace {

constexpr size_t kWorkers = 2;  // whatever the number of processors
// Progress goes out every 32 jobs and on the last one; with 70 jobs, that is at 32, 64 and 70.
constexpr uint64_t kReportEvery = 32;

// The two workers share the next job to take and the count of jobs done.
struct WarmCounters {
  // fetch_add hands each index to one worker only, and an index at or past the job count makes the
  // worker stop.
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> done{0};
};

void warm_worker(WarmCounters& counters, const std::vector<ThumbSource>& jobs,
                 const std::string& thumbs_dir, WarmHost& host) noexcept {
  const uint64_t total = jobs.size();
  // A warm-up whose review was already replaced renders nothing.
  if (!host.is_current()) return;
  for (;;) {
    const uint64_t job = counters.next.fetch_add(1);
    if (job >= total) return;
    (void)thumbs::render_thumbnail(jobs[job], thumbs_dir);
    // done counts every job taken, whether its render succeeded or not.
    const uint64_t done = counters.done.fetch_add(1) + 1;
    // Checked before reporting: a warm-up whose review was replaced sends nothing more, so no
    // event can claim a finished warm-up for a review that is gone.
    if (!host.is_current()) return;
    if (warm_progress_is_reported(done, total)) host.thumbs_warmed(done, total);
  }
}

}  // namespace

std::vector<ThumbSource> collect_warm_thumbs(const EngineBackend& engine) {
  std::vector<ThumbSource> jobs;
  // The state lock is held for the whole collection. Groups come in warm_up_order, and each item
  // id is queued once even when several groups name it.
  const auto state = engine.lock_state();
  std::vector<const review::GroupRow*> groups;
  groups.reserve(state->groups.size());
  for (const review::GroupRow& g : state->groups) groups.push_back(&g);
  std::unordered_set<uint64_t> met;
  for (const review::GroupRow* g : review::warm_up_order(std::move(groups))) {
    const review::RepresentativeIds ids = review::representative_item_ids(*g);
    for (uint16_t k = 0; k < ids.count; ++k) {
      if (!met.insert(ids.ids[k]).second) continue;
      const auto it = state->identity_map.find(ids.ids[k]);
      // Items with no recorded identity, or no file id, are skipped.
      if (it == state->identity_map.end() || !it->second.file_id) continue;
      const review::MemberIdentity& m = it->second;
      jobs.push_back({m.path, *m.file_id, static_cast<int64_t>(m.size_bytes), m.mtime_ns});
      // The list stops at kMaxWarmJobs, keeping the earliest jobs in warm-up order.
      if (jobs.size() == kMaxWarmJobs) return jobs;
    }
  }
  return jobs;
}

bool warm_progress_is_reported(uint64_t done, uint64_t total) {
  return done == total || done % kReportEvery == 0;
}

WarmSummary warm_thumb_jobs(const std::vector<ThumbSource>& jobs, const std::string& thumbs_dir,
                            WarmHost& host, const PointHook& points) {
  WarmSummary summary{jobs.size(), 0};
  if (jobs.empty()) return summary;
  WarmCounters counters;
  Thread workers[kWorkers];
  for (Thread& w : workers) {
    // The lambda captures locals by reference; they outlive the threads because both threads are
    // joined before this function returns.
    auto started = Thread::start([&] { warm_worker(counters, jobs, thumbs_dir, host); });
    if (!started) fatal("cannot start a thumbnail warm-up worker: " + started.error().text());
    w = std::move(started).value();
  }
  // The hook runs while the workers may still be rendering, before they are joined.
  points(kBeforeWarmWorkersJoined);
  for (Thread& w : workers) w.join();
  // Read after the joins, so every worker's count is included.
  summary.done = counters.done.load();
  return summary;
}

WarmSummary warm_thumbs(const EngineBackend& engine, const std::string& thumbs_dir, WarmHost& host,
                        const PointHook& points) {
  return warm_thumb_jobs(collect_warm_thumbs(engine), thumbs_dir, host, points);
}

}  // namespace quendry::backends
