// The one way this program starts a thread: through the system-call table, so that a test can
// make the system refuse to start one (see fault_points.h) and every caller has an answer for it.
#pragma once

#include <pthread.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry {

// Owns one started thread and joins it when it goes away or is assigned over, unless detached.
// Move-only.
class Thread {
 public:
  // Runs `body` (any callable, move-only ones included) on a new thread; the system's refusal
  // (EAGAIN when it is out of threads or memory) as an OsError. An exception escaping `body` ends
  // the program, as it does on a std::thread.
  template <class F>
  static Result<Thread, OsError> start(F&& body) {
    return start_runnable(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(body)));
  }

  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return joinable_; }
  // Waits for the thread to end; nothing when there is none.
  void join();
  // Lets the thread run on unowned; it must touch nothing that may end before it does.
  void detach();

 private:
  struct Runnable {
    virtual ~Runnable() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Body final : Runnable {
    template <class G>
    explicit Body(G&& g) : f(std::forward<G>(g)) {}
    void run() override { f(); }
    F f;
  };

  static Result<Thread, OsError> start_runnable(std::unique_ptr<Runnable> body);
  static void* run(void* runnable) noexcept;

  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace quendry
