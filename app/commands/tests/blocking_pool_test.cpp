// The blocking pool: unbounded, reused threads, failures caught per task, idleness.
#include "app/commands/blocking_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace quendry::commands {
namespace {

TEST(BlockingPoolTest, ALongTaskNeverStarvesTheNext) {
  // The first task waits for the second: with any bound on threads this would never finish.
  BlockingPool pool;
  std::promise<void> second_ran;
  // share() lets the task capture the future by value and wait on it from the pool's thread while
  // the promise stays here.
  auto second = second_ran.get_future().share();
  std::promise<void> first_done;
  pool.submit([second, &first_done] {
    second.wait();
    first_done.set_value();
  });
  pool.submit([&second_ran] { second_ran.set_value(); });
  first_done.get_future().wait();
  ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  // Two threads, because the first task was still blocked when the second was submitted; had the
  // pool queued the second behind it, first_done would never be set.
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(BlockingPoolTest, ThreadsAreReusedOnceIdle) {
  BlockingPool pool;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> ran;
    pool.submit([&ran] { ran.set_value(); });
    // Waiting for the task and then for idleness before the next submit leaves one idle thread
    // ready each round, so twenty rounds still end with one thread.
    ran.get_future().wait();
    ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPoolTest, AThrowingTaskReachesItsFailurePathAndThePoolCarriesOn) {
  BlockingPool pool;
  std::promise<std::string> failure;
  // The second argument is the failure path; it gets the task's exception_ptr, and rethrowing it
  // is how its message is read.
  pool.submit([] { throw std::runtime_error("boom"); },
              [&failure](std::exception_ptr e) {
                try {
                  std::rethrow_exception(e);
                } catch (const std::exception& ex) {
                  failure.set_value(ex.what());
                }
              });
  EXPECT_EQ(failure.get_future().get(), "boom");
  // No failure path: the exception is dropped, the pool still serves.
  pool.submit([] { throw 42; });
  std::promise<void> ran;
  pool.submit([&ran] { ran.set_value(); });
  ran.get_future().wait();
  EXPECT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  EXPECT_TRUE(pool.idle());
}

TEST(BlockingPoolTest, NotIdleWhileATaskRuns) {
  BlockingPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  pool.submit([&started, released] {
    started.set_value();
    released.wait();
  });
  // Waiting for the start makes the checks below see a running task instead of racing its start.
  started.get_future().wait();
  EXPECT_FALSE(pool.idle());
  // The task is held on release, so a 1 ms wait must return false instead of blocking.
  EXPECT_FALSE(pool.wait_idle(std::chrono::milliseconds(1)));
  release.set_value();
  EXPECT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
}

}  // namespace
}  // namespace quendry::commands
