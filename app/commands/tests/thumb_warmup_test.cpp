// The thumbnail warm-up's threads: once the starter is gone, every warm-up it started has ended
// and let go of its request, so that the application state can be released safely.
#include "app/commands/internal/thumb_warmup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/commands/tests/scanned_engine.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::commands {
namespace {

// Run under ThreadSanitizer too (the suite name holds "Stress").
TEST(ThumbWarmupStressTest, TheStarterEndingStopsAndAwaitsItsWarmups) {
  quendry::testing::Scratch dir;
  const std::string root = dir / "lib";
  testing::write_photo_triples(root, 12);
  std::shared_ptr<backends::EngineBackend> engine;
  ASSERT_NO_FATAL_FAILURE(testing::scan_engine(dir / "data", root, 2, engine));

  std::atomic<int> released{0};
  std::atomic<int> events{0};
  std::atomic<bool> starter_gone{false};
  std::atomic<int> late_events{0};
  {
    auto start = thumb_warmup_starter();
    for (int k = 0; k < 3; ++k) {
      WarmupRequest request;
      request.review = engine;
      request.thumbs_dir = dir / ("thumbs" + std::to_string(k));
      request.send = [&](const ThumbsWarmedDto&) {
        ++events;
        if (starter_gone.load()) ++late_events;
      };
      request.still_current = [] { return true; };
      request.activity =
          std::shared_ptr<void>(static_cast<void*>(nullptr), [&released](void*) { ++released; });
      start(std::move(request));
    }
  }
  starter_gone = true;
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(late_events.load(), 0);
}

TEST(ThumbWarmupTest, AWarmupTheSystemGivesNoThreadIsDroppedAndReleasesItsRequest) {
  std::atomic<int> released{0};
  std::atomic<int> events{0};
  {
    auto start = thumb_warmup_starter();
    WarmupRequest request;
    request.send = [&](const ThumbsWarmedDto&) { ++events; };
    request.activity =
        std::shared_ptr<void>(static_cast<void*>(nullptr), [&released](void*) { ++released; });
    {
      quendry::testing::ScopedThreadRefusal refused(0);
      start(std::move(request));
    }
    // The activity it held is given back at once, so the application counts no warm-up running.
    EXPECT_EQ(released.load(), 1);
  }  // and the starter does not wait for a warm-up that never started
  EXPECT_EQ(events.load(), 0);
}

}  // namespace
}  // namespace quendry::commands
