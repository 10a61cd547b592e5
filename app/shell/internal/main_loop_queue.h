// Hands work from any thread to the GTK main loop, strictly in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quendry::shell {

class MainLoopQueue {
 public:
  using Work = std::function<void()>;

  // Made on the thread that runs the main loop (the program's main thread).
  MainLoopQueue() = default;
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Thread-safe and never blocks for long; `work` runs later on the main loop and is let go there.
  void post(Work work);

  // Whether the caller is the thread that runs the main loop.
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

 private:
  static int drain_source(void* self);
  void drain();

  const std::thread::id loop_thread_ = std::this_thread::get_id();
  std::mutex mutex_;  // guards everything below
  std::deque<Work> pending_;
  bool scheduled_ = false;  // a main-loop source is armed to drain `pending_`
};

}  // namespace quendry::shell
