// The task pool: unbounded or bounded, reused threads, failures caught per task, idleness.
#include "engine/platform/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace quendry {
namespace {

TEST(TaskPoolTest, ALongTaskNeverStarvesTheNext) {
  // The first task waits for the second: with any bound on threads this would never finish.
  TaskPool pool;
  std::promise<void> second_ran;
  auto second = second_ran.get_future().share();
  std::promise<void> first_done;
  pool.submit([second, &first_done] {
    second.wait();
    first_done.set_value();
  });
  pool.submit([&second_ran] { second_ran.set_value(); });
  first_done.get_future().wait();
  ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(TaskPoolTest, ThreadsAreReusedOnceIdle) {
  TaskPool pool;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> ran;
    pool.submit([&ran] { ran.set_value(); });
    ran.get_future().wait();
    ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(TaskPoolTest, ABoundedPoolNeverRunsMoreThanItsBound) {
  // Five tasks on two threads: the first two start and hold, the others wait for a free thread.
  TaskPool pool(2);
  std::mutex mutex;  // guards everything the tasks count
  std::condition_variable changed;
  int started = 0;
  int running = 0;
  int most_running = 0;
  bool open = false;
  for (int i = 0; i < 5; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      ++started;
      most_running = std::max(most_running, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --running;
    });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started == 2; });
    EXPECT_EQ(pool.thread_count(), 2u);
    open = true;
    changed.notify_all();
  }
  ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  EXPECT_EQ(started, 5);
  EXPECT_EQ(most_running, 2);
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(TaskPoolTest, AThrowingTaskReachesItsFailurePathAndThePoolCarriesOn) {
  TaskPool pool;
  std::promise<std::string> failure;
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

TEST(TaskPoolTest, NotIdleWhileATaskRuns) {
  TaskPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  pool.submit([&started, released] {
    started.set_value();
    released.wait();
  });
  started.get_future().wait();
  EXPECT_FALSE(pool.idle());
  EXPECT_FALSE(pool.wait_idle(std::chrono::milliseconds(1)));
  release.set_value();
  EXPECT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
}

}  // namespace
}  // namespace quendry
