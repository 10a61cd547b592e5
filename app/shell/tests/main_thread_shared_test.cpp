// What a worker carries for the page is destroyed on the main loop's thread, whichever thread lets
// go of it last; under a test's hold, a worker that lets go last waits until it is destroyed.
#include "app/shell/internal/main_thread_shared.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/internal/post_hold.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::shell {
namespace {

// Records the thread it was destroyed on.
struct Witness {
  // Keeps a pointer to the caller's optional, which must outlive the Witness, and writes the
  // destroying thread's id into it.
  explicit Witness(std::optional<std::thread::id>* destroyed_on) : destroyed_on_(destroyed_on) {}
  ~Witness() { *destroyed_on_ = std::this_thread::get_id(); }
  std::optional<std::thread::id>* destroyed_on_;
};

// Iterates without blocking until nothing is pending, so every queued post runs.
void run_main_loop_until_idle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// After the join the worker has let go, yet nothing is destroyed until the test thread turns the
// loop.
TEST(MainThreadSharedTest, TheLastOwnerOnAWorkerLeavesTheObjectToTheMainLoop) {
  MainLoopQueue main_loop;
  std::optional<std::thread::id> destroyed_on;
  auto shared = make_main_thread_shared<Witness>(main_loop, &destroyed_on);
  // Moving the pointer into the lambda leaves the worker as the only owner.
  std::thread worker([owned = std::move(shared)]() mutable { owned.reset(); });
  worker.join();
  EXPECT_FALSE(destroyed_on.has_value()) << "destroyed on the worker";
  run_main_loop_until_idle();
  EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

TEST(MainThreadSharedTest, TheLastOwnerOnTheMainLoopDestroysTheObjectAtOnce) {
  MainLoopQueue main_loop;
  std::optional<std::thread::id> destroyed_on;
  auto shared = make_main_thread_shared<Witness>(main_loop, &destroyed_on);
  // Letting go on the loop's own thread destroys at once, with no loop turn.
  shared.reset();
  EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

// With a PostHold logging to a file, the worker's reset blocks until the loop has run the delete.
TEST(MainThreadSharedTest, UnderAHoldTheLastOwnerOnAWorkerWaitsUntilTheObjectIsGone) {
  testing::Scratch dir;
  const std::string log = dir.path() + "/holds.log";
  auto fd = sys::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_TRUE(fd.ok());
  MainLoopQueue main_loop(std::make_unique<PostHold>(std::move(*fd)));
  std::optional<std::thread::id> destroyed_on;
  auto shared = make_main_thread_shared<Witness>(main_loop, &destroyed_on);
  std::atomic<bool> returned{false};
  bool gone_when_released = false;
  std::thread worker([&, owned = std::move(shared)]() mutable {
    owned.reset();
    // This is true only if the reset waited for the destructor.
    gone_when_released = destroyed_on.has_value();
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  while (!returned) g_main_context_iteration(nullptr, TRUE);
  worker.join();
  EXPECT_TRUE(gone_when_released);
  EXPECT_EQ(destroyed_on, std::this_thread::get_id());
  // The hold log line gives the outcome, the process id and what was held.
  EXPECT_EQ(testing::read_file(log), "held " + std::to_string(getpid()) + " delete\n");
}

}  // namespace
}  // namespace quendry::shell
