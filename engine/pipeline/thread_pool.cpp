// The data-parallel thread pool.
#include "engine/pipeline/thread_pool.h"

#include <algorithm>
#include <utility>

namespace quendry::pipeline {

// Asking for zero threads still starts one, so run_chunks always has a worker; the first refused
// start returns that thread's error text.
Result<std::unique_ptr<ThreadPool>, std::string> ThreadPool::create(uint64_t threads) {
  std::unique_ptr<ThreadPool> pool(new ThreadPool());
  uint64_t n = std::max<uint64_t>(threads, 1);
  pool->threads_.reserve(n);
  for (uint64_t t = 0; t < n; ++t) {
    // The raw pointer stays valid because the destructor joins every thread before the pool is
    // freed.
    auto started = Thread::start([p = pool.get()] { p->worker_loop(); });
    // The pool's destructor stops and joins the threads already started.
    if (!started) return err(started.error().text());
    pool->threads_.push_back(std::move(started).value());
  }
  return pool;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::run_chunks(size_t chunks, const std::function<void(size_t)>& fn) {
  if (chunks == 0) return;
  std::unique_lock lock(mu_);
  job_ = &fn;
  chunks_ = chunks;
  next_ = 0;
  finished_ = 0;
  work_cv_.notify_all();
  // Returns only after every handed-out chunk has incremented finished_; clearing job_ under the
  // lock then stops idle workers from taking more.
  done_cv_.wait(lock, [&] { return finished_ == chunks_; });
  job_ = nullptr;
  chunks_ = 0;
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    // stop_ wins over remaining chunks, so destruction abandons work not yet handed out.
    work_cv_.wait(lock, [&] { return stop_ || (job_ != nullptr && next_ < chunks_); });
    if (stop_) return;
    const auto* job = job_;
    size_t chunk = next_++;
    // fn runs without the lock so chunks run in parallel; job_ stays set until this chunk is
    // counted.
    lock.unlock();
    (*job)(chunk);
    lock.lock();
    // Only the worker finishing the last chunk wakes the caller.
    if (++finished_ == chunks_) done_cv_.notify_all();
  }
}

}  // namespace quendry::pipeline
