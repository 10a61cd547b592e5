// Test support: waits for a state that another thread reaches, with a deadline that only ends
// the wait (a regression then fails the test with a message instead of hanging it).
#pragma once

#include <chrono>
#include <thread>

namespace quendry::testing {

// True once `reached()` holds; false when `deadline` passed first. Polls by yielding at first,
// then every millisecond, so that a wait that never ends does not hold a core until the deadline.
template <class Pred>
[[nodiscard]] bool await_state(Pred&& reached,
                               std::chrono::milliseconds deadline = std::chrono::minutes(1)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (int round = 0; !reached(); ++round) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (round < 1000) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace quendry::testing
