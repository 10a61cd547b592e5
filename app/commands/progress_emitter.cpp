// ProgressEmitter: sampled progress, stopped without waiting out a period.
#include "app/commands/internal/progress_emitter.h"

#include <string>
#include <utility>

#include "engine/platform/fatal.h"

namespace quendry::commands {

ScanProgressDto sample_scan_progress(const pipeline::ScanProgressCounters& counters) {
  const uint64_t scanned =
      counters.cached.load() + counters.decoded.load() + counters.failed.load();
  const uint64_t found = counters.found.load();
  return ScanProgressDto{"scan", scanned, found == 0 ? 1 : found};
}

ProgressEmitter::ProgressEmitter(pipeline::ScanProgress counters, Send send,
                                 std::chrono::milliseconds period)
    : counters_(std::move(counters)), send_(std::move(send)), period_(period) {
  auto started = Thread::start([this] { run(); });
  // Without its emitter a scan would run unseen and its job could not end cleanly.
  if (!started) {
    fatal("cannot start the scan's progress emitter thread: " + started.error().text());
  }
  thread_ = std::move(started).value();
}

ProgressEmitter::~ProgressEmitter() {
  stop();
}

void ProgressEmitter::stop() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressEmitter::run() {
  std::unique_lock lock(mutex_);
  while (!done_) {
    if (wake_.wait_for(lock, period_, [&] { return done_; })) break;
    lock.unlock();
    try {
      send_(sample_scan_progress(*counters_));
    } catch (...) {
      // A failed send is ignored like an undelivered event.
    }
    lock.lock();
  }
}

}  // namespace quendry::commands
