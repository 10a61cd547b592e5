// The one pool for tasks handed off to other threads: submitted tasks start in order, each
// failure caught at the task's boundary. The command layer runs its long jobs (scans, runs,
// copies, promotions) on an unbounded one; the shell renders images on a bounded one. The
// pipeline's ThreadPool is another kind: one data-parallel job cut into chunks, which its caller
// waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"
#include "engine/platform/thread.h"

namespace quendry {

// Threads are made on demand and reused once their task ends. Unbounded (the default), every task
// starts at once, so a long scan never keeps an execution waiting; with a bound of N threads, at
// most N tasks run at once and the rest wait in submission order. A task's exception is caught at
// its boundary and handed to the task's own failure path; the pool itself carries on.
class TaskPool {
 public:
  using Task = std::function<void()>;
  using OnFailure = std::function<void(std::exception_ptr)>;

  TaskPool() = default;
  // At most `max_threads` threads (at least one).
  explicit TaskPool(std::size_t max_threads);
  // Waits for every queued and running task, then joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs `task` on an idle thread, or on a new one when none is idle and the bound allows, else
  // once a thread is free. When it throws, `on_failure` runs on the same thread with the
  // exception (an exception of on_failure itself is dropped). When the system refuses the new
  // thread, the task is withdrawn unrun (neither it nor on_failure will run; both are destroyed
  // before the return) and the refusal is the answer: the caller answers for the work instead.
  Result<void, OsError> submit(Task task, OnFailure on_failure = nullptr);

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

  // The bound, fixed at construction.
  std::size_t max_threads_ = std::numeric_limits<std::size_t>::max();
  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable work_ready_;
  mutable std::condition_variable became_idle_;
  std::deque<Job> queue_;
  std::size_t waiting_threads_ = 0;  // threads blocked for work
  std::size_t running_ = 0;          // tasks being run
  bool stopping_ = false;
  std::vector<Thread> threads_;
};

}  // namespace quendry
