// A test's hold on the posts to the main loop: a worker's post returns only once the main loop has
// run its work and let it go, or, left to settle, once the worker settles outside its own lock; a
// post on the loop's own thread is never held, and without both switches nothing is.
#include "app/shell/internal/main_loop_queue.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/internal/post_hold.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::shell {
namespace {

using quendry::testing::read_file;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop on this thread until `worker` has set `returned`; then joins it.
void run_main_loop_until_returned(std::thread& worker, const std::atomic<bool>& returned) {
  while (!returned) g_main_context_iteration(nullptr, TRUE);
  worker.join();
}

// A queue held into a log in a scratch folder.
class HeldQueue {
 public:
  HeldQueue() : log_(dir_.path() + "/holds.log") {
    auto fd = sys::open(log_, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!fd) std::abort();
    queue_.emplace(std::make_unique<PostHold>(std::move(*fd)));
  }
  MainLoopQueue& queue() { return *queue_; }
  std::string log() const { return read_file(log_); }
  static std::string line(std::string_view outcome) {
    return std::string(outcome) + " " + std::to_string(getpid()) + " ";
  }

 private:
  Scratch dir_;
  std::string log_;
  std::optional<MainLoopQueue> queue_;
};

TEST(MainLoopQueueHoldTest, AWorkersPostReturnsOnlyOnceTheLoopHasRunAndLetGoOfItsWork) {
  HeldQueue held;
  std::atomic<bool> returned{false};
  bool ran = false;
  long owners_after_post = 0;
  std::thread worker([&] {
    auto answer = std::make_shared<int>(0);
    held.queue().post({"answer", "promote_all"}, [answer, &ran] { ran = true; });
    // The posted work's copy is gone: the worker is now the answer's last owner.
    owners_after_post = answer.use_count();
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  run_main_loop_until_returned(worker, returned);
  EXPECT_TRUE(ran);
  EXPECT_EQ(owners_after_post, 1);
  EXPECT_EQ(held.log(), HeldQueue::line("held") + "answer promote_all\n");
}

TEST(MainLoopQueueHoldTest, APostOnTheLoopsOwnThreadIsNeverHeld) {
  HeldQueue held;
  bool ran = false;
  held.queue().post({"event", "shell:drag-drop"}, [&ran] { ran = true; });
  held.queue().post_then_settle({"event", "shell:drag-drop"}, [] {});
  held.queue().settle();
  EXPECT_FALSE(ran) << "a post runs on a later turn of the loop, never inside post";
  drain_main_loop();
  EXPECT_TRUE(ran);
  EXPECT_EQ(held.log(), "");
}

// The command layer sends its events under a lock that the main loop's own work may take: held in
// the post, the sender would wait for a loop that waits for it.
TEST(MainLoopQueueHoldTest, APostLeftToSettleHoldsItsSenderOnlyOnceItsLockIsLetGo) {
  HeldQueue held;
  std::mutex library;
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  bool ran_before_settle = true;
  long owners_after_settle = 0;
  std::thread worker([&] {
    auto payload = std::make_shared<int>(0);
    {
      std::lock_guard lock(library);
      held.queue().post_then_settle({"event", "scan-progress"}, [payload, &library, &ran] {
        std::lock_guard taken(library);
        ran = true;
      });
      ran_before_settle = ran;  // the work waits for the lock this thread holds
    }
    held.queue().settle();
    owners_after_settle = payload.use_count();
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  run_main_loop_until_returned(worker, returned);
  EXPECT_FALSE(ran_before_settle);
  EXPECT_TRUE(ran);
  EXPECT_EQ(owners_after_settle, 1);
  EXPECT_EQ(held.log(), HeldQueue::line("held") + "event scan-progress\n");
}

TEST(MainLoopQueueHoldTest, WithoutAHoldAWorkersPostReturnsBeforeTheLoopRuns) {
  MainLoopQueue queue;
  bool ran = false;
  std::thread worker([&] {
    queue.post({"image", "thumb"}, [&ran] { ran = true; });
    queue.post_then_settle({"event", "scan-complete"}, [] {});
    queue.settle();
  });
  worker.join();  // the loop has not turned: a held worker would still be waiting
  EXPECT_FALSE(ran);
  drain_main_loop();
  EXPECT_TRUE(ran);
}

// An answer given on the loop's own thread runs at once only where it overtakes nothing: work
// queued before it, or the rest of a batch the loop is running, keeps its place.
TEST(MainLoopQueueRunOrPostTest, RunsAtOnceOnlyWhereNothingPostedBeforeIsLeftToRun) {
  MainLoopQueue queue;
  std::string order;
  queue.run_or_post({"answer", "app_version"}, [&order] { order += "a"; });
  EXPECT_EQ(order, "a") << "nothing queued: at once";

  queue.post({"event", "scan-progress"}, [&order] { order += "e"; });
  queue.run_or_post({"answer", "group_window"}, [&order] { order += "b"; });
  EXPECT_EQ(order, "a") << "an event queued before it: after it";
  drain_main_loop();
  EXPECT_EQ(order, "aeb");

  // Inside a batch: the answer given by the batch's first work waits for the batch's second.
  queue.post({"event", "scan-progress"}, [&] {
    order += "f";
    queue.run_or_post({"answer", "decision_summary"}, [&order] { order += "c"; });
  });
  queue.post({"event", "scan-complete"}, [&order] { order += "g"; });
  drain_main_loop();
  EXPECT_EQ(order, "aebfgc");
}

TEST(MainLoopQueueRunOrPostTest, AWorkersAnswerIsPostedAndHeldAsAnyPost) {
  HeldQueue held;
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    held.queue().run_or_post({"answer", "promote_all"}, [&ran] { ran = true; });
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  run_main_loop_until_returned(worker, returned);
  EXPECT_TRUE(ran);
  EXPECT_EQ(held.log(), HeldQueue::line("held") + "answer promote_all\n");
}

TEST(MainLoopQueueHoldTest, AHoldIsMadeOnlyUnderAutomationWithTheVariableNamingAFile) {
  Scratch dir;
  const std::string log = dir.path() + "/holds.log";
  const struct {
    AutomationMode automation;
    std::optional<std::string> variable;
    bool held;
  } cases[] = {
      {AutomationMode::On, log, true},
      {AutomationMode::Off, log, false},
      {AutomationMode::On, std::nullopt, false},
      {AutomationMode::On, "holds.log", false},  // a relative name
      {AutomationMode::On, dir.path() + "/missing/holds.log", false},
  };
  for (const auto& c : cases) {
    ScopedEnv variable("QUENDRY_AUTOMATION_ANSWER_HOLD", c.variable);
    EXPECT_EQ(PostHold::from_environment(c.automation) != nullptr, c.held)
        << c.variable.value_or("(unset)");
  }
}

}  // namespace
}  // namespace quendry::shell
