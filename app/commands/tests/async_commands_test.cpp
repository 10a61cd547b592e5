// The asynchronous commands on the dispatcher: each runs as one pool task, hands the plans
// library's gate refusal back unchanged, and turns an exception of its task into its own
// failure text while later calls still answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/commands/internal/command_call.h"
#include "app/commands/tests/answer_slot.h"
#include "app/commands/tests/fake_review.h"
#include "app/records/json_parse.h"
#include "engine/platform/os_error.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::commands {
namespace {

using quendry::testing::Scratch;

// Discards every event the dispatcher emits, so these tests check answers only and never events.
class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

// Plan operations that answer what they are told and record what reached them.
class ScriptedPlans final : public PlanOperations {
 public:
  // Guards calls, because record() runs on whichever thread runs the command task while the test
  // thread reads calls afterwards.
  std::mutex mutex;
  std::vector<std::string> calls;
  // When set, both prepare methods return this error instead of a plan, so no run or copy follows.
  std::optional<CommandError> gate_refusal;

  // The preview, confirm and recovery methods answer empty values; no test here goes through them.
  CommandResult<PlanPreview> preview_full(plan::PendingPlanSlot&, const ReviewHandle&,
                                          const std::string&) override {
    return PlanPreview{};
  }
  CommandResult<PlanPreview> preview_subset(plan::PendingPlanSlot&, const ReviewHandle&,
                                            const std::string&) override {
    return PlanPreview{};
  }
  CommandResult<PlanPreview> confirm(plan::PendingPlanSlot&, const ReviewHandle&,
                                     const std::string&) override {
    return PlanPreview{};
  }
  CommandResult<plan::PlanForRun> prepare_execution(plan::PendingPlanSlot&, const ReviewHandle&,
                                                    const std::string& digest,
                                                    const std::string& root) override {
    // Records digest and root as received: kExecute with library "/lib" records "prepare_execution
    // d1 /lib".
    return gate("prepare_execution " + digest + " " + root);
  }
  // Records the root of the plan it was handed; gate() always hands "/bound", so the record shows
  // that the run used the gate's plan and not the selected library.
  CommandResult<RunReportDto> run_removal(const plan::PlanForRun& plan) override {
    record("run_removal " + plan.library_root);
    // The 4 here is what the tests expect back through reply(RunReportDto{{}, 4, 0, 0, false}).
    return RunReportDto{{}, 4, 0, 0, false};
  }
  CommandResult<plan::PlanForRun> prepare_copy(plan::PendingPlanSlot&, const ReviewHandle&,
                                               const std::string& digest,
                                               const std::string& root) override {
    return gate("prepare_copy " + digest + " " + root);
  }
  CommandResult<CopyReportDto> run_copy(const plan::PlanForRun& plan,
                                        const std::string& destination) override {
    // The destination is recorded and echoed in the report as given, so a trailing "/" survives to
    // the answer.
    record("run_copy " + plan.library_root + " " + destination);
    return CopyReportDto{destination, 4, 0, 0, {}};
  }
  CommandResult<RecoveryReport> recovery_report(const std::string&) override {
    return RecoveryReport{};
  }
  CommandResult<RecoveryReport> resolve_unresolved(const std::string&,
                                                   const std::vector<std::string>&) override {
    return RecoveryReport{};
  }
  // Always passes, so a recovery check never blocks a run in these tests.
  CommandResult<void> recovery_gate(const std::string&) override { return {}; }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Records the call before checking the refusal, so a refused prepare still shows up in calls
  // while no run_* entry follows it.
  CommandResult<plan::PlanForRun> gate(std::string call) {
    record(std::move(call));
    if (gate_refusal) return err(*gate_refusal);
    // "/bound" differs from the selected "/lib", which lets the records tell the gate's root apart
    // from the run's.
    return plan::PlanForRun{{}, "/bound"};
  }
};

class AsyncCommandsTest : public ::testing::Test {
 protected:
  AsyncCommandsTest() {
    // Opens the state first, because the dispatcher built below holds a reference to it.
    state_ = std::move(AppState::open(dir_ / "s", dir_ / "s")).value();
    CommandServices services;
    services.plans = plans_;
    // Hook the dispatcher calls with the command name when that command's long work begins, on the
    // task's thread. It counts the arrival, wakes waiters, then blocks while hold_long_work_ is
    // set; after release it throws for the command named by throw_in_.
    services.before_long_work = [this](std::string_view command) {
      std::unique_lock lock(throw_mutex_);
      ++reached_long_work_;
      long_work_changed_.notify_all();
      // wait() drops throw_mutex_ while blocked, so release_long_work() and
      // wait_long_work_reached() on the test thread can still take it.
      long_work_changed_.wait(lock, [&] { return !hold_long_work_; });
      // An empty throw_in_ matches no command name, so clearing it turns injection off.
      if (command != throw_in_) return;
      if (throw_std_) throw std::runtime_error("injected " + std::string(command));
      // A non-std exception; the stress cases expect it to come back as "unknown exception".
      throw 7;
    };
    dispatcher_ = std::make_unique<Dispatcher>(*state_, sink_, std::move(services));
    // The library is set before the review is stored, so the review is stored under the generation
    // of "/lib", and commands then find an active review for it.
    state_->set_library("/lib");
    EXPECT_TRUE(state_->store_review(state_->library_generation(),
                                     std::make_shared<testing::FakeReview>()));
  }
  // Dispatches one command and waits until the dispatcher is idle, up to a minute. The answer
  // should then already be there, so the final await allows only a second.
  Answer call(const std::string& name, const std::string& args) {
    AnswerSlot slot(name);
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher_->dispatch(name, args, responder)) << name;
    EXPECT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(1)))
        << name << " was still running after a minute";
    return slot.await(std::chrono::seconds(1));
  }
  // Names the command whose long work will throw, and whether the throw is a std::runtime_error or
  // an int.
  void throw_in(std::string command, bool std_exception) {
    std::lock_guard lock(throw_mutex_);
    throw_in_ = std::move(command);
    throw_std_ = std_exception;
  }

  // The long work of every asynchronous call waits from now until release_long_work().
  void hold_long_work() {
    std::lock_guard lock(throw_mutex_);
    hold_long_work_ = true;
  }
  void release_long_work() {
    std::lock_guard lock(throw_mutex_);
    hold_long_work_ = false;
    long_work_changed_.notify_all();
  }
  // Waits until `n` calls in all have reached their long work.
  void wait_long_work_reached(int n) {
    std::unique_lock lock(throw_mutex_);
    // reached_long_work_ only grows, so n counts every arrival since the fixture was built, not
    // only recent ones.
    long_work_changed_.wait(lock, [&] { return reached_long_work_ >= n; });
  }
  // What a page loaded now reads: answered at once, whatever still runs.
  OrderedJson session() {
    AnswerSlot slot("session_state");
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher_->dispatch("session_state", "{}", responder));
    const Answer answer = slot.await(std::chrono::seconds(1));
    auto parsed = parse_json_text(answer.body);
    // An unparsable body gives JSON null, so the assertions that follow fail instead of reading a
    // missing value.
    return parsed ? std::move(parsed).value() : OrderedJson(nullptr);
  }

  Scratch dir_;
  std::unique_ptr<AppState> state_;
  NullSink sink_;
  // Shared with the dispatcher's services, so the test reads calls and sets gate_refusal on the
  // same object the commands use.
  std::shared_ptr<ScriptedPlans> plans_ = std::make_shared<ScriptedPlans>();
  std::mutex throw_mutex_;  // guards the members below
  std::condition_variable long_work_changed_;
  bool hold_long_work_ = false;
  // Waited on through long_work_changed_ by wait_long_work_reached().
  int reached_long_work_ = 0;
  std::string throw_in_;
  bool throw_std_ = true;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// A command name and its JSON arguments, kept as literals so the cases can be constexpr.
struct Call {
  const char* name;
  const char* args;
};
// Digest "d1" is what shows up in the prepare_execution record and in the kept call's args.
constexpr Call kExecute{"execute_plan", R"({"planDigest":"d1"})"};
constexpr Call kCopy{"copy_plan_to_folder", R"({"planDigest":"d2","destination":"out/"})"};
constexpr Call kPromoteAll{"promote_all", "{}"};
constexpr Call kPromoteGroup{"promote_group", R"({"groupId":5})"};

// The answer of an asynchronous call names the call, and is kept until a page says it has it:
// asked again, it is the same answer; once dropped, nothing is kept under its id.
TEST_F(AsyncCommandsTest, AnAnswerIsKeptUntilAPageSaysItHasIt) {
  // Dispatches directly rather than through call(), so the slot is still there to report the call
  // id.
  AnswerSlot slot(kExecute.name);
  Responder responder = slot.responder();
  ASSERT_TRUE(dispatcher_->dispatch(kExecute.name, kExecute.args, responder));
  const Answer report = slot.await(std::chrono::minutes(1));
  ASSERT_EQ(report, reply(RunReportDto{{}, 4, 0, 0, false}));
  const std::uint64_t id = slot.call();
  // An id of 0 would mean the answer named no call.
  ASSERT_NE(id, 0u) << "the answer does not name its call";

  // No pending plan was set in this test, so the kept call lists "plan" as null, and "running" is
  // false because the task has ended.
  const OrderedJson kept = session();
  ASSERT_EQ(kept["calls"].size(), 1u) << kept.dump();
  EXPECT_EQ(
      json_dump(kept["calls"][0]),
      R"({"call_id":)" + std::to_string(id) +
          R"(,"command":"execute_plan","args":{"planDigest":"d1"},"plan":null,"running":false})");

  const std::string by_id = R"({"callId":)" + std::to_string(id) + "}";
  AnswerSlot again("call_outcome");
  Responder asked = again.responder();
  ASSERT_TRUE(dispatcher_->dispatch("call_outcome", by_id, asked));
  EXPECT_EQ(again.await(std::chrono::seconds(1)), report);
  EXPECT_EQ(again.call(), id);

  // drop_outcome answers null and removes the kept answer; the next two checks show it is gone
  // from both the list and the lookup by id.
  EXPECT_EQ(call("drop_outcome", by_id), reply_null());
  EXPECT_EQ(session()["calls"], OrderedJson::array());
  EXPECT_EQ(call("call_outcome", by_id), reply_null()) << "a dropped answer is still kept";
  EXPECT_EQ(call("call_outcome", "{}"),
            plain_text("command call_outcome: argument callId: missing field `callId`"));
}

// A page loaded while a run is under way sees it with the plan it runs, and is answered when it
// ends, as the page that started it is.
TEST_F(AsyncCommandsTest, ACallUnderWayIsAnsweredToEveryPageThatAsksWhenItEnds) {
  PlanPreview preview;
  preview.digest = "d1";
  preview.total_removals = 4;
  {
    // The slot stays locked only inside this block, so the lock is released before the dispatcher
    // reads the plan.
    auto slot = state_->pending_plan().lock();
    slot->emplace();
    (*slot)->digest = "d1";
    (*slot)->preview = preview;
    (*slot)->confirmed = true;
  }
  // Held before dispatch, so the execute task stops in before_long_work and is still running when
  // the session is read.
  hold_long_work();
  AnswerSlot started(kExecute.name);
  Responder responder = started.responder();
  ASSERT_TRUE(dispatcher_->dispatch(kExecute.name, kExecute.args, responder));
  // Waits for the task to reach the hook; without it, session() could run before the call is
  // listed as running.
  wait_long_work_reached(1);

  const OrderedJson running = session();
  ASSERT_EQ(running["calls"].size(), 1u) << running.dump();
  EXPECT_EQ(running["calls"][0]["running"], true);
  EXPECT_EQ(json_dump(running["calls"][0]["plan"]), reply_text(preview));
  const std::string by_id =
      R"({"callId":)" + std::to_string(running["calls"][0]["call_id"].get<std::uint64_t>()) + "}";
  AnswerSlot waiting("call_outcome");
  Responder asked = waiting.responder();
  ASSERT_TRUE(dispatcher_->dispatch("call_outcome", by_id, asked));
  // now() checks without waiting: an outcome request for a running call is parked rather than
  // answered at once.
  EXPECT_FALSE(waiting.now().has_value()) << "answered before the run ended";
  EXPECT_FALSE(started.now().has_value());

  // Releasing lets the run finish; both the starting page and the waiting page then get the same
  // report under the same call id.
  release_long_work();
  const Answer report = started.await(std::chrono::minutes(1));
  EXPECT_EQ(report, reply(RunReportDto{{}, 4, 0, 0, false}));
  EXPECT_EQ(waiting.await(std::chrono::minutes(1)), report);
  EXPECT_EQ(waiting.call(), started.call());
}

// Only the calls made for the library now selected are listed; the others stay answerable by id.
TEST_F(AsyncCommandsTest, CallsOfALibraryLeftBehindAreNotListed) {
  AnswerSlot slot(kPromoteAll.name);
  Responder responder = slot.responder();
  ASSERT_TRUE(dispatcher_->dispatch(kPromoteAll.name, kPromoteAll.args, responder));
  ASSERT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(1)));
  const Answer answer = slot.await(std::chrono::seconds(1));
  ASSERT_EQ(session()["calls"].size(), 1u);
  state_->set_library("/other");
  EXPECT_EQ(session()["calls"], OrderedJson::array());
  EXPECT_EQ(call("call_outcome", R"({"callId":)" + std::to_string(slot.call()) + "}"), answer);
}

// Run under ThreadSanitizer too (the suite name holds "Stress"): the calls run on pool threads.
TEST_F(AsyncCommandsTest, StressAThrowingTaskAnswersItsFailureTextAndLaterCallsStillAnswer) {
  const struct {
    Call call;
    bool std_exception;
    std::string answer;
  } cases[] = {
      {kExecute, true,
       R"({"kind":"ExecutionFailed","message":"execution task failed to join: injected execute_plan"})"},
      {kCopy, true,
       R"({"kind":"ExecutionFailed","message":"copy task failed to join: injected copy_plan_to_folder"})"},
      {kPromoteAll, true,
       R"({"kind":"ScanFailed","message":"promotion task failed: injected promote_all"})"},
      {kPromoteGroup, true,
       R"({"kind":"ScanFailed","message":"promotion task failed: injected promote_group"})"},
      {kExecute, false,
       R"({"kind":"ExecutionFailed","message":"execution task failed to join: unknown exception"})"},
      {kPromoteAll, false,
       R"({"kind":"ScanFailed","message":"promotion task failed: unknown exception"})"},
  };
  for (const auto& c : cases) {
    // Each case injects a throw into one command, checks its failure text, clears the injection,
    // checks that app_version still answers, then runs the command again.
    throw_in(c.call.name, c.std_exception);
    EXPECT_EQ(call(c.call.name, c.call.args), (Answer{AnswerKind::Error, c.answer}));
    throw_in("", true);
    EXPECT_EQ(call("app_version", "{}").kind, AnswerKind::Json);
    // With the injection cleared, the same command no longer gives the failure text, so the
    // failure did not stick to the command.
    EXPECT_NE(call(c.call.name, c.call.args).body, c.answer) << c.call.name;
  }
}

// A task that never started is told as work that could not start, and why; the kinds stay those
// of a failed task.
TEST_F(AsyncCommandsTest, ACommandTheSystemGivesNoThreadIsAnsweredWithItsFailureText) {
  // Built from the platform's text for EAGAIN, so the expected text matches whatever the OS
  // reports.
  const std::string refusal =
      "could not start: the system refused a new thread (" + OsError{EAGAIN}.text() + ")";
  const struct {
    Call call;
    CommandError answer;
  } cases[] = {
      {kExecute, command_error::ExecutionFailed{"the removal run " + refusal}},
      {kCopy, command_error::ExecutionFailed{"the copy " + refusal}},
      {kPromoteGroup, command_error::ScanFailed{"the verification " + refusal}},
      {kPromoteAll, command_error::ScanFailed{"the verification " + refusal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.name);
    // The answer arrives before dispatch returns, on this thread.
    AnswerSlot slot(c.call.name);
    {
      // Thread refusal applies only inside this block, so the final execute call after the loop
      // gets a thread again.
      quendry::testing::ScopedThreadRefusal refused(0);
      Responder responder = slot.responder();
      ASSERT_TRUE(dispatcher_->dispatch(c.call.name, c.call.args, responder));
    }
    // Read with now() rather than await, because the refusal is answered synchronously during
    // dispatch.
    const std::optional<Answer> answer = slot.now();
    ASSERT_TRUE(answer.has_value()) << "no answer for a task that never started";
    // refuse() builds the expected error answer; kind and body are compared separately so a
    // mismatch names which part differs.
    const Answer want = refuse(c.answer);
    EXPECT_EQ(answer->kind, want.kind);
    EXPECT_EQ(answer->body, want.body);
  }
  // No prepare was recorded, so a refused task never reached the plans' gate.
  EXPECT_TRUE(plans_->calls.empty()) << "a refused task ran";
  // With threads to be had again, the same command runs as usual.
  EXPECT_EQ(call(kExecute.name, kExecute.args), reply(RunReportDto{{}, 4, 0, 0, false}));
}

TEST_F(AsyncCommandsTest, ExecuteAndCopyRunWhatTheirGatePassed) {
  EXPECT_EQ(call(kExecute.name, kExecute.args), reply(RunReportDto{{}, 4, 0, 0, false}));
  // The destination reaches the copy and its report as sent, trailing separator and all.
  EXPECT_EQ(call(kCopy.name, kCopy.args), reply(CopyReportDto{"out/", 4, 0, 0, {}}));
  // Each gate is given the selected library "/lib", and each run is given the gate's "/bound"
  // root.
  EXPECT_EQ(plans_->calls,
            (std::vector<std::string>{"prepare_execution d1 /lib", "run_removal /bound",
                                      "prepare_copy d2 /lib", "run_copy /bound out/"}));
}

TEST_F(AsyncCommandsTest, AGateRefusalIsAnsweredUnchangedAndNothingRuns) {
  // Set before either call, so both prepare methods refuse.
  plans_->gate_refusal =
      command_error::PlanRefused{"no plan is pending; preview and confirm first"};
  for (const Call& c : {kExecute, kCopy}) {
    EXPECT_EQ(
        call(c.name, c.args),
        (Answer{
            AnswerKind::Error,
            R"({"kind":"PlanRefused","message":"no plan is pending; preview and confirm first"})"}));
  }
  // Only the two prepares were recorded, so neither run_removal nor run_copy was reached.
  EXPECT_EQ(plans_->calls,
            (std::vector<std::string>{"prepare_execution d1 /lib", "prepare_copy d2 /lib"}));
}

TEST_F(AsyncCommandsTest, ChecksBeforeTheGateComeInOrder) {
  // A NUL in the destination is refused as an argument, before anything else.
  EXPECT_EQ(call("copy_plan_to_folder", R"({"planDigest":"d","destination":"a\u0000b"})"),
            plain_text("command copy_plan_to_folder: argument destination: invalid value: string "
                       "containing a NUL character, expected a path"));
  // A review is stored for the new library, so the refusals that follow come from the demo-mode
  // check and not from a missing review.
  state_->set_library("mock://Photos");
  EXPECT_TRUE(
      state_->store_review(state_->library_generation(), std::make_shared<testing::FakeReview>()));
  EXPECT_EQ(call(kExecute.name, kExecute.args),
            refuse(command_error::PlanRefused{"demo mode cannot execute"}));
  EXPECT_EQ(call(kCopy.name, kCopy.args),
            refuse(command_error::PlanRefused{"demo mode cannot copy"}));
  // "/other" has no stored review, so execute is refused with NoActiveReview.
  state_->set_library("/other");
  EXPECT_EQ(call(kExecute.name, kExecute.args),
            refuse(command_error::NoActiveReview{"no review model: run a scan first"}));
  // None of the refusals in this test reached the plans' gate.
  EXPECT_TRUE(plans_->calls.empty());
}

}  // namespace
}  // namespace quendry::commands
