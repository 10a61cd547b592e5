// What a worker carries for the page is destroyed on the main loop's thread, whichever thread lets
// go of it last; and the test hold on an answering worker ends only once the main loop has run the
// posted work and let it go.
#include "app/shell/internal/main_thread_shared.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/internal/answer_hold.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::shell {
namespace {

// Records the thread it was destroyed on.
struct Witness {
  explicit Witness(std::optional<std::thread::id>* destroyed_on) : destroyed_on_(destroyed_on) {}
  ~Witness() { *destroyed_on_ = std::this_thread::get_id(); }
  std::optional<std::thread::id>* destroyed_on_;
};

void run_main_loop_until_idle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainThreadSharedTest, TheLastOwnerOnAWorkerLeavesTheObjectToTheMainLoop) {
  MainLoopQueue main_loop;
  std::optional<std::thread::id> destroyed_on;
  auto shared = make_main_thread_shared<Witness>(main_loop, &destroyed_on);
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
  shared.reset();
  EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

TEST(AnswerHoldTest, AWorkerIsHeldUntilTheMainLoopHasRunAndLetGoOfItsAnswer) {
  testing::Scratch dir;
  const std::string log = dir.path() + "/holds.log";
  auto fd = sys::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_TRUE(fd.ok());
  AnswerHold hold(std::move(*fd));
  MainLoopQueue main_loop;
  std::atomic<bool> returned{false};
  bool ran = false;
  long owners_after_hold = 0;
  std::thread worker([&] {
    auto answer = std::make_shared<int>(0);
    hold.post(main_loop, "promote_all", [answer, &ran] { ran = true; });
    // The posted work's copy is gone: the worker is now the answer's last owner.
    owners_after_hold = answer.use_count();
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  // The worker is held until this thread, the main loop's, has run its work.
  while (!returned) g_main_context_iteration(nullptr, TRUE);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(owners_after_hold, 1);
  EXPECT_EQ(testing::read_file(log), "held promote_all\n");
}

}  // namespace
}  // namespace quendry::shell
