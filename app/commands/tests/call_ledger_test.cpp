// The call ledger on its own: which answers it keeps, for how long, and to whom it gives them.
#include "app/commands/call_ledger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quendry::commands {
namespace {

std::vector<std::uint64_t> ids(const CallLedger& ledger) {
  std::vector<std::uint64_t> out;
  for (const CallRecord& call : ledger.calls()) out.push_back(call.call_id);
  return out;
}

Answer json(std::string body) {
  return Answer{AnswerKind::Json, std::move(body)};
}

// Answers nobody takes never pile up: beyond the bound the oldest ended one goes, while a call
// still under way stays whatever its age.
TEST(CallLedgerTest, KeepsAtMostTheBoundOfEndedAnswersAndEveryCallUnderWay) {
  CallLedger ledger(2);
  const std::uint64_t running = ledger.open("execute_plan", "{}", 1, std::nullopt);
  std::vector<std::uint64_t> ended;
  for (int i = 0; i < 3; ++i) {
    ended.push_back(ledger.open("promote_all", "{}", 1, std::nullopt));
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
      ledger.open("copy_plan_to_folder", R"({"planDigest":"d"})", 3, std::nullopt);
  std::vector<Answer> heard;
  ledger.await(id, Responder("call_outcome", [&](Answer a) { heard.push_back(a); }));
  EXPECT_TRUE(heard.empty());
  ledger.close(id, Answer{AnswerKind::Error, R"({"kind":"PlanRefused","message":"no"})"});
  ledger.await(id, Responder("call_outcome", [&](Answer a) { heard.push_back(a); }));
  ledger.await(id + 1, Responder("call_outcome", [&](Answer a) { heard.push_back(a); }));
  const Answer refused{AnswerKind::Error, R"({"kind":"PlanRefused","message":"no"})", id};
  EXPECT_EQ(heard, (std::vector<Answer>{refused, refused, json("null")}));
}

}  // namespace
}  // namespace quendry::commands
