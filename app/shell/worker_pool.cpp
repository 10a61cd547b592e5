// The image schemes' render threads.
#include "app/shell/worker_pool.h"

#include <utility>

namespace quendry::shell {

// Each thread starts running work() at once and holds this, so the pool must keep its address
// while its threads live.
WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // After a wake-up the queue is empty only when stopping_ is set, so threads exit only once
      // every queued task has been taken.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs outside the lock so that other threads can take tasks meanwhile.
    task();
  }
}

}  // namespace quendry::shell
