// Hands work from any thread to the GTK main loop, strictly in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace quendry::shell {

class PostHold;

// What a post carries, for a test's hold log (see post_hold.h): a kind ("answer", "image",
// "event", "delete") and, where it has one, the name of what it answers or sends. Both are read
// during the post only.
struct PostLabel {
  std::string_view kind;
  std::string_view name = {};
};

class MainLoopQueue {
 public:
  using Work = std::function<void()>;

  // Made on the thread that runs the main loop (the program's main thread). With a `hold` (a
  // test's, under automation only) each post from another thread holds its caller until the
  // main loop has run the work and let it go.
  MainLoopQueue();
  explicit MainLoopQueue(std::unique_ptr<PostHold> hold);
  ~MainLoopQueue();
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Thread-safe; `work` runs later on the main loop and is let go there. Never blocks for long,
  // but under a hold, where a post from any thread but the loop's returns only once the loop has
  // run `work` and let it go: the caller must then hold no lock the main loop may wait for.
  void post(PostLabel label, Work work);
  // As post, but on the loop's own thread, with nothing queued and no batch being run, `work` runs
  // at once: nothing posted before it can be overtaken, and it is spared a turn of the loop (a
  // command answered while its call is being taken).
  void run_or_post(PostLabel label, Work work);
  // As post, for a caller that may hold such a lock (the command layer sends its events under its
  // library lock): under a hold the wait is left to this thread's next settle().
  void post_then_settle(PostLabel label, Work work);
  // Waits out the holds this thread left to it with post_then_settle; at once when there are
  // none. The caller holds no lock the main loop may wait for.
  void settle() noexcept;

  // Whether the caller is the thread that runs the main loop.
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

 private:
  static int drain_source(void* self);
  void enqueue(Work work);
  void drain();

  const std::thread::id loop_thread_ = std::this_thread::get_id();
  const std::unique_ptr<PostHold> hold_;  // set only in a test's run; fixed from construction
  std::mutex mutex_;                      // guards everything below
  std::deque<Work> pending_;
  bool scheduled_ = false;  // a main-loop source is armed to drain `pending_`
  bool draining_ = false;   // the loop is running a batch taken from `pending_`
};

}  // namespace quendry::shell
