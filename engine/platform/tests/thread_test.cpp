// Threads started through the system-call table: the body runs and is joined, a refusal comes
// back as the system's error with the body never run, and ownership moves with the object.
#include "engine/platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "engine/platform/testing/thread_refusal.h"

namespace quendry {
namespace {

TEST(ThreadTest, RunsAMoveOnlyBodyAndJoinsItOnDestruction) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  {
    auto token = std::make_unique<int>(7);
    auto started = Thread::start([seen, token = std::move(token)] { seen->store(*token); });
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_TRUE(started->joinable());
  }
  EXPECT_EQ(seen->load(), 7);
  // Only the test's own reference is left: the body was destroyed on its thread.
  EXPECT_EQ(seen.use_count(), 1);
}

TEST(ThreadTest, ARefusalIsTheSystemsErrorAndTheBodyNeverRuns) {
  testing::ScopedThreadRefusal refused(0);
  auto ran = std::make_shared<bool>(false);
  auto started = Thread::start([ran] { *ran = true; });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, EAGAIN);
  EXPECT_FALSE(*ran);
  EXPECT_EQ(ran.use_count(), 1) << "the refused body was not released";
}

TEST(ThreadTest, MovingHandsTheThreadOverAndAssigningOverJoinsTheOldOne) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  auto a = Thread::start([&] { first = 1; });
  ASSERT_TRUE(a.ok());
  Thread owner = std::move(a).value();
  EXPECT_TRUE(owner.joinable());

  auto b = Thread::start([&] { second = 2; });
  ASSERT_TRUE(b.ok());
  owner = std::move(b).value();
  EXPECT_EQ(first.load(), 1) << "assigning over a thread joins it first";
  owner.join();
  EXPECT_FALSE(owner.joinable());
  EXPECT_EQ(second.load(), 2);
  owner.join();  // a second join is nothing
}

}  // namespace
}  // namespace quendry
