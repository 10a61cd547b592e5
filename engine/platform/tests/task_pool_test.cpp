// The task pool: unbounded or bounded, reused threads, failures caught per task, idleness.
#include "engine/platform/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/platform/testing/thread_refusal.h"

namespace quendry {
namespace {

TEST(TaskPoolTest, ALongTaskNeverStarvesTheNext) {
  // The first task waits for the second: with any bound on threads this would never finish.
  TaskPool pool;
  std::promise<void> second_ran;
  auto second = second_ran.get_future().share();
  std::promise<void> first_done;
  EXPECT_TRUE(pool.submit([second, &first_done] {
                    second.wait();
                    first_done.set_value();
                  })
                  .ok());
  EXPECT_TRUE(pool.submit([&second_ran] { second_ran.set_value(); }).ok());
  first_done.get_future().wait();
  ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(TaskPoolTest, ThreadsAreReusedOnceIdle) {
  TaskPool pool;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> ran;
    EXPECT_TRUE(pool.submit([&ran] { ran.set_value(); }).ok());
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
    EXPECT_TRUE(pool.submit([&] {
                      std::unique_lock lock(mutex);
                      ++started;
                      most_running = std::max(most_running, ++running);
                      changed.notify_all();
                      changed.wait(lock, [&] { return open; });
                      --running;
                    })
                    .ok());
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
  EXPECT_TRUE(pool.submit([] { throw std::runtime_error("boom"); },
                          [&failure](std::exception_ptr e) {
                            try {
                              std::rethrow_exception(e);
                            } catch (const std::exception& ex) {
                              failure.set_value(ex.what());
                            }
                          })
                  .ok());
  EXPECT_EQ(failure.get_future().get(), "boom");
  // No failure path: the exception is dropped, the pool still serves.
  EXPECT_TRUE(pool.submit([] { throw 42; }).ok());
  std::promise<void> ran;
  EXPECT_TRUE(pool.submit([&ran] { ran.set_value(); }).ok());
  ran.get_future().wait();
  EXPECT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  EXPECT_TRUE(pool.idle());
}

TEST(TaskPoolTest, NotIdleWhileATaskRuns) {
  TaskPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  EXPECT_TRUE(pool.submit([&started, released] {
                    started.set_value();
                    released.wait();
                  })
                  .ok());
  started.get_future().wait();
  EXPECT_FALSE(pool.idle());
  EXPECT_FALSE(pool.wait_idle(std::chrono::milliseconds(1)));
  release.set_value();
  EXPECT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
}

TEST(TaskPoolTest, ATaskNoThreadCanTakeIsWithdrawnAndTheRefusalIsTheAnswer) {
  TaskPool pool;
  auto captured = std::make_shared<int>(0);
  {
    testing::ScopedThreadRefusal refused(0);
    auto submitted = pool.submit([captured] { *captured = 1; },
                                 [captured](std::exception_ptr) { *captured = 2; });
    ASSERT_FALSE(submitted.ok());
    EXPECT_EQ(submitted.error().code, EAGAIN);
  }
  // Neither ran, and both were let go before submit returned.
  EXPECT_EQ(*captured, 0);
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_TRUE(pool.idle());
  EXPECT_EQ(pool.thread_count(), 0u);

  // The pool serves once threads can be had again.
  std::promise<void> ran;
  ASSERT_TRUE(pool.submit([&ran] { ran.set_value(); }).ok());
  ran.get_future().wait();
  EXPECT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
}

TEST(TaskPoolTest, ARefusalMattersOnlyWhenEveryThreadIsBusy) {
  TaskPool pool;
  // One thread, made while threads can be had, then idle again.
  std::promise<void> first;
  ASSERT_TRUE(pool.submit([&first] { first.set_value(); }).ok());
  first.get_future().wait();
  ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));

  testing::ScopedThreadRefusal refused(0);
  // The idle thread takes the next task without a new start.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> holding;
  ASSERT_TRUE(pool.submit([&holding, released] {
                    holding.set_value();
                    released.wait();
                  })
                  .ok());
  holding.get_future().wait();
  // Now every thread is busy: the next task needs a thread the system refuses.
  bool ran = false;
  auto submitted = pool.submit([&ran] { ran = true; });
  ASSERT_FALSE(submitted.ok());
  EXPECT_EQ(submitted.error().code, EAGAIN);
  release.set_value();
  ASSERT_TRUE(pool.wait_idle(std::chrono::minutes(1)));
  EXPECT_FALSE(ran) << "a withdrawn task must never run";
  EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace quendry
