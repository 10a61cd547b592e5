// TaskPool: threads on demand, reused, up to its bound.
#include "engine/platform/task_pool.h"

#include <algorithm>
#include <utility>

namespace quendry {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(max_threads, 1)) {}

TaskPool::~TaskPool() {
  {
    std::unique_lock lock(mutex_);
    became_idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (Thread& t : threads_) t.join();
}

Result<void, OsError> TaskPool::submit(Task task, OnFailure on_failure) {
  Job withdrawn;  // destroyed after the lock is released: its captures may take locks of their own
  std::lock_guard lock(mutex_);
  queue_.push_back(Job{std::move(task), std::move(on_failure)});
  // Each queued job needs a waiting thread of its own; any shortfall is made up at once, as far
  // as the bound allows.
  if (waiting_threads_ >= queue_.size() || threads_.size() >= max_threads_) {
    work_ready_.notify_one();
    return {};
  }
  auto started = Thread::start([this] { worker(); });
  if (!started) {
    // No thread is free for it: it could wait as long as the longest running task (a whole
    // scan), so it goes back to the caller unrun.
    withdrawn = std::move(queue_.back());
    queue_.pop_back();
    return err(started.error());
  }
  threads_.push_back(std::move(started).value());
  return {};
}

void TaskPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_threads_;
    work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --waiting_threads_;
    if (queue_.empty()) return;  // stopping
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      job.task();
    } catch (...) {
      if (job.on_failure) {
        try {
          job.on_failure(std::current_exception());
        } catch (...) {
        }
      }
    }
    job = Job{};  // the task's captures are released before the pool counts it finished
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) became_idle_.notify_all();
  }
}

bool TaskPool::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

bool TaskPool::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return became_idle_.wait_for(lock, timeout, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace quendry
