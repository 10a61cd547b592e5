// Hands work from any thread to the GTK main loop, strictly in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace quendry::shell {

class MainLoopQueue {
 public:
  using Work = std::function<void()>;

  MainLoopQueue() = default;
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Thread-safe and never blocks for long; `work` runs later on the main loop.
  void post(Work work);

 private:
  static int drain_source(void* self);
  void drain();

  std::mutex mutex_;  // guards everything below
  std::deque<Work> pending_;
  bool scheduled_ = false;  // a main-loop source is armed to drain `pending_`
};

}  // namespace quendry::shell
