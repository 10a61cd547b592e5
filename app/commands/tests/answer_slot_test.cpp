// The slot the command tests read answers from: a wait that gives up fails the test, and an
// answer that comes after it lands in the shared state, not in a frame that is gone.
#include "app/commands/tests/answer_slot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "engine/platform/thread.h"

namespace quendry::commands {
namespace {

TEST(AnswerSlotTest, AnAnswerFromAnotherThreadEndsTheWait) {
  AnswerSlot slot("start_scan");
  auto answering =
      Thread::start([responder = slot.responder()]() mutable { responder.reply_json("null"); });
  ASSERT_TRUE(answering.ok()) << answering.error().text();
  EXPECT_EQ(slot.await(std::chrono::minutes(1)), (Answer{AnswerKind::Json, "null"}));
}

TEST(AnswerSlotTest, AWaitThatGivesUpFailsAndALateAnswerOutlivesTheSlot) {
  std::optional<Responder> late;
  {
    AnswerSlot slot("execute_plan");
    late.emplace(slot.responder());
    Answer got;
    EXPECT_NONFATAL_FAILURE(got = slot.await(std::chrono::milliseconds(1)),
                            "execute_plan gave no answer within 1 ms");
    EXPECT_EQ(got, (Answer{AnswerKind::Text, "test: execute_plan gave no answer in time"}));
    EXPECT_EQ(slot.now(), std::nullopt);
  }
  // The slot is gone; the answer still has somewhere to go (the sanitizer builds check it).
  late->reply_json("null");
  EXPECT_TRUE(late->answered());
}

}  // namespace
}  // namespace quendry::commands
