// BlockingPool: threads on demand, reused, unbounded.
#include "app/commands/blocking_pool.h"

#include <utility>

namespace quendry::commands {

BlockingPool::~BlockingPool() {
  {
    std::unique_lock lock(mutex_);
    became_idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void BlockingPool::submit(Task task, OnFailure on_failure) {
  std::lock_guard lock(mutex_);
  queue_.push_back(Job{std::move(task), std::move(on_failure)});
  // Each queued job needs a waiting thread of its own; any shortfall is made up at once.
  if (waiting_threads_ >= queue_.size()) {
    work_ready_.notify_one();
    return;
  }
  threads_.emplace_back([this] { worker(); });
}

void BlockingPool::worker() {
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

bool BlockingPool::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

bool BlockingPool::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return became_idle_.wait_for(lock, timeout, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace quendry::commands
