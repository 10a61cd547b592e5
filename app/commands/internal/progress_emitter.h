// The progress emitter of a real scan: a thread that samples the scan's counters every 150 ms
// and sends them as "scan-progress".
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/records/event_records.h"
#include "engine/pipeline/scan_config.h"
#include "engine/platform/thread.h"

namespace quendry::commands {

// {phase "scan", scanned = cached + decoded + failed, total = found or 1 while nothing is found}.
// `found` is read last: a photo is found before its work finishes, so scanned never exceeds total.
ScanProgressDto sample_scan_progress(const pipeline::ScanProgressCounters& counters);

class ProgressEmitter {
 public:
  using Send = std::function<void(const ScanProgressDto&)>;

  // Starts the thread; the first event follows about `period` after.
  ProgressEmitter(pipeline::ScanProgress counters, Send send,
                  std::chrono::milliseconds period = std::chrono::milliseconds(150));
  ~ProgressEmitter();  // stop()
  ProgressEmitter(const ProgressEmitter&) = delete;
  ProgressEmitter& operator=(const ProgressEmitter&) = delete;

  // Wakes the thread at once and joins it: no event follows the return. Idempotent.
  void stop();

 private:
  void run();

  pipeline::ScanProgress counters_;
  Send send_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;  // guards done_
  std::condition_variable wake_;
  bool done_ = false;
  Thread thread_;
};

}  // namespace quendry::commands
