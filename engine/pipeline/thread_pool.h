// A fixed-size pool of worker threads for data-parallel work: the caller hands it a number of
// chunks and a function, the workers take chunks in turn and the caller waits for all of them.
// It is not the platform's TaskPool: that one takes independent tasks nobody waits for in turn;
// this one runs one job at a time, forked into chunks and joined before run_chunks returns, on
// threads started (or refused) up front so that a scan knows its parallelism before it begins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/result.h"
#include "engine/platform/thread.h"

namespace quendry::pipeline {

class ThreadPool {
 public:
  // A pool of exactly max(threads, 1) threads, or the system's reason why one failed to start.
  static Result<std::unique_ptr<ThreadPool>, std::string> create(uint64_t threads);

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();  // joins every thread

  size_t size() const { return threads_.size(); }

  // Runs fn(0) .. fn(chunks - 1) on the pool's threads, each chunk exactly once, and returns
  // when all have finished. One call at a time.
  void run_chunks(size_t chunks, const std::function<void(size_t chunk)>& fn);

 private:
  ThreadPool() = default;
  void worker_loop();

  std::vector<Thread> threads_;
  // Chunks are handed out under the lock, so a worker can never take a chunk of a job that
  // has already finished (the job's function lives only as long as run_chunks).
  std::mutex mu_;  // guards everything below
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  bool stop_ = false;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t chunks_ = 0;
  size_t next_ = 0;      // next chunk to hand out
  size_t finished_ = 0;  // chunks finished
};

}  // namespace quendry::pipeline
