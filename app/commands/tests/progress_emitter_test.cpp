// The progress emitter: sampled counts, and a stop that never waits out the period.
#include "app/commands/internal/progress_emitter.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace quendry::commands {
namespace {

TEST(ProgressEmitterTest, SampleCountsFinishedWorkAgainstFound) {
  pipeline::ScanProgressCounters c;
  EXPECT_EQ(sample_scan_progress(c), (ScanProgressDto{"scan", 0, 1}));
  c.found = 10;
  c.cached = 2;
  c.decoded = 3;
  c.failed = 1;
  c.committed = 99;  // not a finished-work count
  EXPECT_EQ(sample_scan_progress(c), (ScanProgressDto{"scan", 6, 10}));
}

TEST(ProgressEmitterTest, StopWakesTheThreadAtOnce) {
  // With a period of an hour, a stop that waited out the period would hang the test.
  auto progress = pipeline::new_scan_progress();
  int sent = 0;
  ProgressEmitter emitter(
      progress, [&sent](const ScanProgressDto&) { ++sent; }, std::chrono::hours(1));
  emitter.stop();
  emitter.stop();
  EXPECT_EQ(sent, 0);
}

TEST(ProgressEmitterTest, SendsPeriodicallyAndNothingAfterStop) {
  auto progress = pipeline::new_scan_progress();
  progress->found = 4;
  progress->decoded = 2;
  std::mutex mutex;
  std::vector<ScanProgressDto> seen;
  std::promise<void> three;
  bool stopped = false;
  bool after_stop = false;
  ProgressEmitter emitter(
      progress,
      [&](const ScanProgressDto& p) {
        std::lock_guard lock(mutex);
        if (stopped) after_stop = true;
        seen.push_back(p);
        if (seen.size() == 3) three.set_value();
      },
      std::chrono::milliseconds(1));
  three.get_future().wait();
  emitter.stop();
  {
    std::lock_guard lock(mutex);
    stopped = true;
    EXPECT_EQ(seen.front(), (ScanProgressDto{"scan", 2, 4}));
  }
  EXPECT_FALSE(after_stop);
}

}  // namespace
}  // namespace quendry::commands
