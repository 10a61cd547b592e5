// Shared ownership whose last release, on whatever thread it happens, destroys the object on the
// main loop: how the shell lets a worker carry what answering the page needs (a pending script
// reply, an image request) without ever being the one that lets a WebKit object go.
#pragma once

#include <memory>
#include <utility>

#include "app/shell/internal/main_loop_queue.h"

namespace quendry::shell {

namespace detail {
template <class T>
struct DestroyOnMainLoop {
  MainLoopQueue* main_loop;
  void operator()(T* object) const noexcept {
    if (main_loop->on_loop_thread()) {
      delete object;
      return;
    }
    // Under a test's hold the worker waits here until the object is gone, so that whatever else
    // it shares with the object it lets go of last.
    try {
      main_loop->post({"delete"}, [object] { delete object; });
    } catch (...) {
      // No room to queue it: the object is kept for good rather than destroyed off the main loop.
    }
  }
};
}  // namespace detail

// Makes a T on the main loop's thread; its last owner may be anywhere. `main_loop` outlives
// every owner (the program's queue lives until the process ends).
template <class T, class... Args>
std::shared_ptr<T> make_main_thread_shared(MainLoopQueue& main_loop, Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...),
                            detail::DestroyOnMainLoop<T>{&main_loop});
}

}  // namespace quendry::shell
