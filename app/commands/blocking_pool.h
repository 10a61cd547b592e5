// The blocking pool: long jobs (scans, runs, copies, promotions) each on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quendry::commands {

// Threads are made on demand and reused once their task ends; the pool has no bound, so a long
// scan never keeps an execution waiting. A task's exception is caught at its boundary and handed
// to the task's own failure path; the pool itself carries on.
class BlockingPool {
 public:
  using Task = std::function<void()>;
  using OnFailure = std::function<void(std::exception_ptr)>;

  BlockingPool() = default;
  // Waits for every queued and running task, then joins the threads.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `task` on an idle thread, or on a new one when none is idle. When it throws,
  // `on_failure` runs on the same thread with the exception (an exception of on_failure itself
  // is dropped).
  void submit(Task task, OnFailure on_failure = nullptr);

  // No task queued or running.
  bool idle() const;
  // Waits until idle; false when `timeout` passed first.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  std::size_t thread_count() const;

 private:
  struct Job {
    Task task;
    OnFailure on_failure;
  };
  void worker();

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable work_ready_;
  mutable std::condition_variable became_idle_;
  std::deque<Job> queue_;
  std::size_t waiting_threads_ = 0;  // threads blocked for work
  std::size_t running_ = 0;          // tasks being run
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quendry::commands
