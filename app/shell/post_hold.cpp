// The hold is a handshake with the main loop, never a pause: the posted work says when it is gone.
#include "app/shell/internal/answer_hold.h"

#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "engine/platform/syscalls.h"

namespace quendry::shell {
namespace {

// Far beyond any wait of the main loop's own: reached only when the loop is stuck, so that a
// fault shows as a line in the log rather than as a program that never answers.
constexpr std::chrono::minutes kHoldBound{1};

struct Handshake {
  std::mutex mutex;  // guards done
  std::condition_variable changed;
  bool done = false;

  void signal() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kHoldBound, [&] { return done; });
  }
};

}  // namespace

std::unique_ptr<AnswerHold> AnswerHold::from_environment(AutomationMode automation) {
  const char* given =
      automation == AutomationMode::On ? std::getenv("QUENDRY_AUTOMATION_ANSWER_HOLD") : nullptr;
  if (given == nullptr || given[0] != '/') return nullptr;
  auto log = sys::open(given, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!log) return nullptr;
  return std::make_unique<AnswerHold>(std::move(*log));
}

void AnswerHold::post(MainLoopQueue& main_loop, std::string_view command,
                      MainLoopQueue::Work work) {
  if (main_loop.on_loop_thread()) {
    main_loop.post(std::move(work));
    return;
  }
  auto gone = std::make_shared<Handshake>();
  main_loop.post([work = std::move(work), gone]() mutable {
    work();
    work = nullptr;
    gone->signal();
  });
  note((gone->wait() ? "held " : "hold timed out ") + std::string(command) + "\n");
}

void AnswerHold::note(const std::string& line) {
  static_cast<void>(sys::write_all(log_.get(), line.data(), line.size()));
}

void post_answer(MainLoopQueue& main_loop, AnswerHold* hold, std::string_view command,
                 MainLoopQueue::Work work) {
  if (hold != nullptr) {
    hold->post(main_loop, command, std::move(work));
  } else {
    main_loop.post(std::move(work));
  }
}

}  // namespace quendry::shell
