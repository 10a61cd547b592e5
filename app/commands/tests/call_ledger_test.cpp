// The call ledger: which answers it keeps, for how long, and to whom it gives them; and what the
// dispatcher records in it of each asynchronous call.
#include "app/commands/call_ledger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/commands/tests/answer_slot.h"
#include "app/records/json_parse.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

// The ids of the calls kept for library 1, where the ledger tests make theirs.
std::vector<std::uint64_t> ids(const CallLedger& ledger) {
  std::vector<std::uint64_t> out;
  for (const CallRecord& call : ledger.calls(1)) out.push_back(call.call_id);
  return out;
}

Answer json(std::string body) {
  return Answer{AnswerKind::Json, std::move(body)};
}

// Answers nobody takes never pile up: beyond the bound the oldest ended one goes, while a call
// still under way stays whatever its age.
TEST(CallLedgerTest, KeepsAtMostTheBoundOfEndedAnswersAndEveryCallUnderWay) {
  CallLedger ledger(2);
  const std::uint64_t running = ledger.open("execute_plan", OrderedJson::object(), 1, std::nullopt);
  std::vector<std::uint64_t> ended;
  for (int i = 0; i < 3; ++i) {
    ended.push_back(ledger.open("promote_all", OrderedJson::object(), 1, std::nullopt));
    ledger.close(ended.back(), json("{}"));
  }
  EXPECT_EQ(ids(ledger), (std::vector<std::uint64_t>{running, ended[1], ended[2]}));
  EXPECT_FALSE(ledger.drop(running)) << "a call under way was dropped";
  EXPECT_TRUE(ledger.drop(ended[1]));
  EXPECT_FALSE(ledger.drop(ended[1]));
  EXPECT_EQ(ids(ledger), (std::vector<std::uint64_t>{running, ended[2]}));
}

// Waiting for a call: answered when it ends, with its id; at once when it has; null for a call
// that is not kept.
TEST(CallLedgerTest, AWaiterIsAnsweredOnceTheCallEnds) {
  CallLedger ledger;
  const std::uint64_t id =
      ledger.open("copy_plan_to_folder", OrderedJson{{"planDigest", "d"}}, 3, std::nullopt);
  std::vector<Answer> heard;
  ledger.await(id, Responder("call_outcome", [&](Answer a) { heard.push_back(a); }));
  EXPECT_TRUE(heard.empty());
  ledger.close(id, Answer{AnswerKind::Error, R"({"kind":"PlanRefused","message":"no"})"});
  ledger.await(id, Responder("call_outcome", [&](Answer a) { heard.push_back(a); }));
  ledger.await(id + 1, Responder("call_outcome", [&](Answer a) { heard.push_back(a); }));
  const Answer refused{AnswerKind::Error, R"({"kind":"PlanRefused","message":"no"})", id};
  EXPECT_EQ(heard, (std::vector<Answer>{refused, refused, json("null")}));
}

// A call is listed as under way until its answer is in, and only for the library it was made
// for; closing it gives back the answer the page that made it receives, naming the call.
TEST(CallLedgerTest, ACallIsUnderWayUntilItsAnswerAndListedForItsLibraryOnly) {
  CallLedger ledger;
  const std::uint64_t ended = ledger.open("promote_all", OrderedJson::object(), 1, std::nullopt);
  const std::uint64_t running = ledger.open("promote_all", OrderedJson::object(), 1, std::nullopt);
  const std::uint64_t elsewhere =
      ledger.open("promote_all", OrderedJson::object(), 2, std::nullopt);
  EXPECT_EQ(ledger.close(ended, json("{}")), (Answer{AnswerKind::Json, "{}", ended}));

  using Listed = std::vector<std::pair<std::uint64_t, bool>>;  // id, under way
  const auto listed = [&](std::uint64_t generation) {
    Listed out;
    for (const CallRecord& call : ledger.calls(generation))
      out.emplace_back(call.call_id, call.running);
    return out;
  };
  EXPECT_EQ(listed(1), (Listed{{ended, false}, {running, true}}));
  EXPECT_EQ(listed(2), (Listed{{elsewhere, true}}));
  EXPECT_EQ(listed(3), Listed{});
}

class UnheardEvents final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

// The dispatcher lists an asynchronous call with the argument object it sent, {} when its text
// reads as no object; arguments that do not decode end the call as any other answer does: kept
// under the call's id, which the answer names.
TEST(CallLedgerTest, AnAsynchronousCallIsListedWithTheArgumentObjectItSent) {
  quendry::testing::Scratch dir;
  auto state = AppState::open(dir / "s", dir / "s");
  ASSERT_TRUE(state) << state.error();
  UnheardEvents sink;
  Dispatcher dispatcher(**state, sink);
  const auto session = [&] {
    AnswerSlot slot("session_state");
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher.dispatch("session_state", "{}", responder));
    auto parsed = parse_json_text(slot.await(std::chrono::seconds(1)).body);
    return parsed ? std::move(parsed).value() : OrderedJson(nullptr);
  };
  const auto no_json = parse_json_text("not json");
  ASSERT_FALSE(no_json);

  const struct {
    std::string args;
    std::string listed;
    std::optional<std::string> answer;  // when the arguments never reach the command
  } cases[] = {
      {R"({"groupId":5})", R"({"groupId":5})", std::nullopt},
      {"", "{}", std::nullopt},
      {"[5]", "{}", std::nullopt},
      {"not json", "{}", "command promote_group: invalid arguments: " + no_json.error().message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    AnswerSlot slot("promote_group");
    Responder responder = slot.responder();
    ASSERT_TRUE(dispatcher.dispatch("promote_group", c.args, responder));
    const Answer answer = slot.await(std::chrono::minutes(1));
    ASSERT_NE(slot.call(), 0u) << "the answer does not name its call";
    if (c.answer) {
      EXPECT_EQ(answer, (Answer{AnswerKind::Text, *c.answer}));
    }

    const OrderedJson calls = session()["calls"];
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["call_id"], slot.call());
    EXPECT_EQ(json_dump(calls.back()["args"]), c.listed);
    EXPECT_EQ(calls.back()["running"], false);

    AnswerSlot kept("call_outcome");
    Responder asked = kept.responder();
    ASSERT_TRUE(dispatcher.dispatch("call_outcome",
                                    R"({"callId":)" + std::to_string(slot.call()) + "}", asked));
    EXPECT_EQ(kept.await(std::chrono::seconds(1)), answer);
  }
}

}  // namespace
}  // namespace quendry::commands
