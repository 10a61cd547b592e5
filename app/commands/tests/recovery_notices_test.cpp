// The recovery notice kept for a page loaded again: which reports are kept, until when, and what
// session_state answers of them once the recovery commands and acknowledge_recovery have run.
#include "app/commands/recovery_notices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/commands/tests/answer_slot.h"
#include "app/records/json_parse.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

// A report that names one photo of a stopped run in the trash (`path`), or, empty, one that
// says nothing.
RecoveryReport report(const std::string& path = "") {
  // Only a non-empty path adds an entry, so report() with no argument leaves every list empty; the
  // run id, group id and detail are fixed, and the expected JSON in the second test repeats them
  // field for field.
  RecoveryReport r;
  if (!path.empty()) r.in_trash.push_back({"run-1", "g1", path, "moved to OS Trash from /lib"});
  return r;
}

// Reduces each kept report to the path of its first trashed photo, or "-" when it has none, so a
// step's kept list can be compared in order; report() adds at most one entry, so looking at the
// first is enough.
std::vector<std::string> trashed_paths(const SessionRecoveryDto& dto) {
  std::vector<std::string> out;
  for (const RecoveryReport& r : dto.reports)
    out.push_back(r.in_trash.empty() ? "-" : r.in_trash[0].path);
  return out;
}

// Reports are kept from the first that tells something on, up to the person's acknowledgement
// of those the page showed; a later one stays; another library starts from nothing.
TEST(RecoveryNoticesTest, KeepsTheUnacknowledgedReportsOfTheSelectedLibrary) {
  // Steps act in order on one shared RecoveryNotices, so each expectation includes what the steps
  // before it did, not just the step's own act.
  struct Step {
    const char* what;
    std::function<void(RecoveryNotices&)> act;
    std::uint64_t answered;
    std::vector<std::string> kept;  // by the photo each names, "-" for an empty report
  };
  const Step steps[] = {
      {"an empty report is counted, not kept", [](auto& n) { n.answered(1, report()); }, 1, {}},
      {"a report that tells something is kept",
       [](auto& n) { n.answered(1, report("/a")); },
       2,
       {"/a"}},
      {"a later empty one is kept after it: it says that nothing stays unresolved",
       [](auto& n) { n.answered(1, report()); },
       3,
       {"/a", "-"}},
      {"another is kept", [](auto& n) { n.answered(1, report("/b")); }, 4, {"/a", "-", "/b"}},
      {"the acknowledgement of another library changes nothing",
       [](auto& n) { n.acknowledged(2, 9); },
       4,
       {"/a", "-", "/b"}},
      {"acknowledged up to 2: the empty third goes with them, the fourth stays",
       [](auto& n) { n.acknowledged(1, 2); },
       4,
       {"/b"}},
      {"acknowledged up to 4: nothing is kept", [](auto& n) { n.acknowledged(1, 4); }, 4, {}},
      {"another library counts from nothing",
       [](auto& n) { n.answered(2, report("/c")); },
       1,
       {"/c"}},
  };
  RecoveryNotices notices;
  // Starts on library 1; the comparisons read this generation, not the one a step acted on.
  std::uint64_t generation = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(notices);
    // The switch to generation 2 happens only after "another library counts" has acted, so the
    // earlier acknowledged(2, 9) is still checked against library 1's state; the test finds that
    // step by its text, so renaming the step would keep every check on generation 1.
    if (std::string(step.what).starts_with("another library counts")) generation = 2;
    const SessionRecoveryDto got = notices.of(generation);
    EXPECT_EQ(got.answered, step.answered);
    EXPECT_EQ(trashed_paths(got), step.kept);
  }
  // Once generation 2 has answered, of(1) must equal a default dto, with zero answered and no
  // reports.
  EXPECT_EQ(notices.of(1), SessionRecoveryDto{}) << "a library no longer selected is answered";
}

// Discards every event; the Dispatcher needs a sink, but nothing here reads what it emits.
class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

// Plans whose recovery commands answer the reports queued, or refuse once the queue is empty.
class QueuedRecovery final : public PlanOperations {
 public:
  // Both recovery commands take from the front, so reports are answered in the order they were
  // queued.
  std::deque<RecoveryReport> reports;

  // Every plan-building and run operation refuses with the same error, so only the recovery
  // commands can yield a report here.
  CommandResult<PlanPreview> preview_full(plan::PendingPlanSlot&, const ReviewHandle&,
                                          const std::string&) override {
    return err(refused());
  }
  CommandResult<PlanPreview> preview_subset(plan::PendingPlanSlot&, const ReviewHandle&,
                                            const std::string&) override {
    return err(refused());
  }
  CommandResult<PlanPreview> confirm(plan::PendingPlanSlot&, const ReviewHandle&,
                                     const std::string&) override {
    return err(refused());
  }
  CommandResult<plan::PlanForRun> prepare_execution(plan::PendingPlanSlot&, const ReviewHandle&,
                                                    const std::string&,
                                                    const std::string&) override {
    return err(refused());
  }
  CommandResult<RunReportDto> run_removal(const plan::PlanForRun&) override {
    return err(refused());
  }
  CommandResult<plan::PlanForRun> prepare_copy(plan::PendingPlanSlot&, const ReviewHandle&,
                                               const std::string&, const std::string&) override {
    return err(refused());
  }
  CommandResult<CopyReportDto> run_copy(const plan::PlanForRun&, const std::string&) override {
    return err(refused());
  }
  // The path argument is ignored; the report answered is only the next one in the queue.
  CommandResult<RecoveryReport> recovery_report(const std::string&) override { return next(); }
  CommandResult<RecoveryReport> resolve_unresolved(const std::string&,
                                                   const std::vector<std::string>&) override {
    return next();
  }
  // An empty result is success, so the gate does not stop any recovery command.
  CommandResult<void> recovery_gate(const std::string&) override { return {}; }

 private:
  static CommandError refused() {
    return command_error::ExecutionFailed{"recovery refused: another mutation run holds the lease"};
  }
  // Moves the front report out before popping it; once the queue is empty the answer is the
  // refusal, which the third recovery call in the test relies on.
  CommandResult<RecoveryReport> next() {
    if (reports.empty()) return err(refused());
    RecoveryReport r = std::move(reports.front());
    reports.pop_front();
    return r;
  }
};

// Through the commands: each report the two recovery commands answer counts, a refusal does not,
// session_state answers the kept ones, and acknowledge_recovery takes them away up to its number.
TEST(RecoveryNoticesTest, TheRecoveryCommandsKeepWhatTheyAnswerUntilItIsAcknowledged) {
  quendry::testing::Scratch dir;
  auto state = AppState::open(dir / "s", dir / "s");
  ASSERT_TRUE(state) << state.error();
  auto plans = std::make_shared<QueuedRecovery>();
  // Two reports: the first recovery call answers a.jpg, the second b.jpg, and a third finds the
  // queue empty.
  plans->reports = {report("/lib/a.jpg"), report("/lib/b.jpg")};
  NullSink sink;
  CommandServices services;
  services.plans = plans;
  Dispatcher dispatcher(**state, sink, std::move(services));
  // Each call must be accepted by dispatch and answered within ten seconds through its own
  // AnswerSlot.
  const auto call = [&](const std::string& name, const std::string& args) {
    AnswerSlot slot(name);
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher.dispatch(name, args, responder)) << name;
    return slot.await(std::chrono::seconds(10));
  };
  // Returns only the "recovery" member of session_state as compact JSON, or an empty string when
  // the body does not parse, which then fails the comparison.
  const auto recovery = [&] {
    auto parsed = parse_json_text(call("session_state", "{}").body);
    EXPECT_TRUE(parsed);
    return parsed ? json_dump((*parsed)["recovery"]) : std::string();
  };
  // What is left after acknowledging 1 of 2: the count stays 2 and only the b.jpg report remains,
  // with every other list empty.
  const std::string kept_b =
      R"({"answered":2,"reports":[{"items":[],"indeterminate":0,"interrupted_copies":[],)"
      R"("unresolved":[],"in_trash":[{"run_id":"run-1","group_id":"g1","path":"/lib/b.jpg",)"
      R"("detail":"moved to OS Trash from /lib","unlisted_trash_folder":""}],"resolved":[],)"
      R"("left_trash":[],"out_of_reach":[],)"
      R"("stopped_runs":[]}]})";

  (**state).set_library("/lib");
  // Before any recovery command nothing has been answered for "/lib".
  EXPECT_EQ(recovery(), R"({"answered":0,"reports":[]})");
  EXPECT_EQ(call("recovery_report", "{}").kind, AnswerKind::Json);
  // The paths argument does not matter to QueuedRecovery; this call answers the b.jpg report and
  // raises the count to 2.
  EXPECT_EQ(call("resolve_unresolved", R"({"paths":["/lib/x.jpg"]})").kind, AnswerKind::Json);
  // The queue is empty, so this is the refusal; the later "answered":2 shows it was not counted.
  EXPECT_EQ(call("recovery_report", "{}").kind, AnswerKind::Error);
  // Acknowledging 1 removes the a.jpg report only; the command answers null.
  EXPECT_EQ(call("acknowledge_recovery", R"({"answered":1})").body, "null");
  EXPECT_EQ(recovery(), kept_b);
  EXPECT_EQ(call("acknowledge_recovery", R"({"answered":2})").body, "null");
  // Acknowledging everything empties the reports but keeps the count at 2.
  EXPECT_EQ(recovery(), R"({"answered":2,"reports":[]})");
  // Without a number the command answers a text error, and nothing changes.
  EXPECT_EQ(call("acknowledge_recovery", "{}").kind, AnswerKind::Text) << "no number, no effect";

  (**state).set_library("/other");
  // Selecting another library starts again from zero answered and no reports.
  EXPECT_EQ(recovery(), R"({"answered":0,"reports":[]})");
}

}  // namespace
}  // namespace quendry::commands
