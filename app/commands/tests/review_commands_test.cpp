// Each review command answers exactly what its back-end operation answers, written as a reply or
// an error record, on a twin of the same demo review driven through the same steps.
#include <gtest/gtest.h>

#include <functional>

#include "app/backends/demo_backend.h"
#include "app/commands/dispatcher.h"
#include "app/commands/internal/command_call.h"
#include "app/commands/tests/answer_slot.h"
#include "app/commands/tests/fake_review.h"
#include "app/review/store/dismissal_file.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

using backends::DemoBackend;
using quendry::testing::Scratch;

// Swallows every event so that only the answers handed to responders are observed.
class SilentSink final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

// Chosen when the back-end operation returns a CommandResult: the expected answer is built by
// answer_of, so the result's error side yields the same error record the command would send.
template <class T>
Answer expected(const CommandResult<T>& r) {
  return answer_of(r);
}
// Chosen for operations that return a plain record, which the command is expected to send as a
// reply.
template <class T>
Answer expected(const T& record) {
  return reply(record);
}

class ReviewCommandsTest : public ::testing::Test {
 protected:
  // Settings and data share one scratch folder, and the dispatcher is built after the state
  // because it holds a reference to it.
  ReviewCommandsTest() {
    state_ = std::move(AppState::open(dir_ / "s", dir_ / "s")).value();
    dispatcher_ = std::make_unique<Dispatcher>(*state_, sink_);
  }
  // Dispatches one command and returns its single answer, failing the test if the name is unknown.
  Answer call(const std::string& name, const std::string& args = "{}") {
    AnswerSlot slot(name);
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher_->dispatch(name, args, responder)) << name;
    // Async commands answer from other work, so the dispatcher must go idle first; the one-second
    // await then only covers delivery to the slot.
    if (is_async_command(name)) {
      EXPECT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(5)))
          << name << " was still running after 5 minutes";
    }
    return slot.await(std::chrono::seconds(1));
  }

  // Declared first so the folder outlives the state and dispatcher that use it.
  Scratch dir_;
  std::unique_ptr<AppState> state_;
  SilentSink sink_;
  // Declared after state_ and sink_, so it is destroyed before either of them.
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Every step drives the live review through the dispatcher and the twin directly, so the two stay
// in the same state only if each command calls exactly its own operation once.
TEST_F(ReviewCommandsTest, EveryCommandAnswersWhatItsOperationAnswers) {
  // Selecting the demo library gives add_folder_role its root; the review it may install is then
  // replaced by the live one below.
  call("select_library", R"({"root":"mock://Photos"})");
  // Both reviews start from an empty dismissal store, so they begin identical.
  auto live = std::make_shared<DemoBackend>(review::DismissalStore{});
  DemoBackend twin(review::DismissalStore{});
  // Installed under the current library generation; a stale generation would be refused.
  ASSERT_TRUE(state_->store_review(state_->library_generation(), live));

  // The C++ form of the view in the first step's JSON: sort by wasted bytes, descending, and every
  // other field left empty.
  const GroupViewDto view{{{GroupSortKey::WastedBytes, SortDirection::Desc}}, {}, {}, {}, {}, {}};
  // Mirrors the apply_bulk_rule JSON: keep Newest then Largest, scope All, dry_run true.
  const BulkRuleDto rule{{KeepPreference::Newest, KeepPreference::Largest}, RuleScope::All, true};
  struct Step {
    const char* name;
    const char* args;
    std::function<Answer()> on_twin;
  };
  // Order matters. Unknown ids probe the error answers, undo followed by two redos probes an empty
  // redo stack, accounting is read on both sides of a dismissal, and the removals_view without a
  // sort is checked against SizeDesc.
  const Step steps[] = {
      {"group_view", R"({"view":{"sort":[["WastedBytes","Desc"]]}})",
       [&] { return expected(twin.group_view(view)); }},
      {"group_detail", R"({"groupId":3})", [&] { return expected(twin.group_detail(3)); }},
      {"group_detail", R"({"groupId":99999999})",
       [&] { return expected(twin.group_detail(99999999)); }},
      {"set_member_mark", R"({"groupId":3,"itemId":999999999,"mark":"remove"})",
       [&] { return expected(twin.set_member_mark(3, 999999999, Mark::Remove)); }},
      {"set_member_mark", R"({"groupId":0,"itemId":1,"mark":null})",
       [&] { return expected(twin.set_member_mark(0, 1, std::nullopt)); }},
      {"set_member_mark", R"({"groupId":0,"itemId":2,"mark":"keep"})",
       [&] { return expected(twin.set_member_mark(0, 2, Mark::Keep)); }},
      {"pin_member", R"({"groupId":0,"itemId":2,"pinned":true})",
       [&] { return expected(twin.pin_member(0, 2, true)); }},
      {"undo_mark", "{}", [&] { return expected(twin.undo_mark()); }},
      {"redo_mark", "{}", [&] { return expected(twin.redo_mark()); }},
      {"redo_mark", "{}", [&] { return expected(twin.redo_mark()); }},
      {"decision_summary", "{}", [&] { return expected(twin.decision_summary()); }},
      {"report_accounting", "{}", [&] { return expected(twin.report_accounting()); }},
      {"dismiss_group", R"({"groupId":5})", [&] { return expected(twin.dismiss_group(5)); }},
      {"report_accounting", "{}", [&] { return expected(twin.report_accounting()); }},
      {"undismiss_group", R"({"groupId":5})", [&] { return expected(twin.undismiss_group(5)); }},
      {"dismissal_summary", "{}", [&] { return expected(twin.dismissal_summary()); }},
      {"apply_bulk_rule", R"({"rule":{"keep":["Newest","Largest"],"scope":"All","dry_run":true}})",
       [&] { return expected(twin.apply_bulk_rule(rule)); }},
      {"clear_rule_marks", "{}", [&] { return expected(twin.clear_rule_marks()); }},
      {"folder_rollup", "{}", [&] { return expected(twin.folder_rollup()); }},
      {"removals_view", R"({"start":0,"count":20})",
       [&] { return expected(twin.removals_view(0, 20, RemovalsSortKey::SizeDesc)); }},
      {"removals_view", R"({"start":3,"count":5,"sort":"PathAsc"})",
       [&] { return expected(twin.removals_view(3, 5, RemovalsSortKey::PathAsc)); }},
      {"add_folder_role", R"({"path":"/mock-library/2022","role":"Protected"})",
       [&] {
         // The command supplies the selected library's root, which the JSON arguments do not
         // carry.
         return expected(
             twin.add_folder_role("mock://Photos", "/mock-library/2022", FolderRole::Protected));
       }},
      {"list_folder_roles", "{}", [&] { return expected(twin.list_folder_roles()); }},
      {"set_preferred_rank", R"({"roleId":77,"rank":2})",
       [&] { return expected(twin.set_preferred_rank(77, 2)); }},
      {"remove_folder_role", R"({"roleId":77})",
       [&] { return expected(twin.remove_folder_role(77)); }},
      {"list_series", "{}", [&] { return expected(twin.list_series()); }},
      {"set_series_params", R"({"windowNs":-1,"minSize":2})",
       [&] { return expected(twin.set_series_params(-1, 2)); }},
      {"set_series_collapsed", R"({"seriesKey":"nope","collapsed":true})",
       [&] { return expected(twin.set_series_collapsed("nope", true)); }},
      {"set_series_lead", R"({"seriesKey":"nope","itemId":1})",
       [&] { return expected(twin.set_series_lead("nope", 1)); }},
      {"promote_group", R"({"groupId":1})", [&] { return expected(twin.promote_group(1)); }},
      {"promote_all", "{}", [&] { return expected(twin.promote_all()); }},
  };
  for (const Step& step : steps) {
    // The live call runs before on_twin, so each twin operation sees the twin in the state its
    // live counterpart saw.
    const Answer got = call(step.name, step.args);
    EXPECT_EQ(got, step.on_twin()) << step.name << " " << step.args;
  }
  // group_window answers the operation's bytes unchanged, after the same view.
  const auto bytes = twin.group_window(0, 100);
  // Bytes answers carry the raw buffer as a string body rather than a JSON reply.
  EXPECT_EQ(call("group_window", R"({"start":0,"count":100})"),
            (Answer{AnswerKind::Bytes, std::string(bytes.begin(), bytes.end())}));
}

TEST_F(ReviewCommandsTest, CheckOrdersAndDecodedValuesReachTheBackEnd) {
  // Before a library: the plan previews ask for the review first, folder roles for the library.
  const Answer no_review{
      AnswerKind::Error,
      R"({"kind":"NoActiveReview","message":"no review model: run a scan first"})"};
  // With no library selected, every review-dependent command gives the same NoActiveReview record.
  EXPECT_EQ(call("plan_preview_subset"), no_review);
  EXPECT_EQ(call("plan_preview"), no_review);
  EXPECT_EQ(call("report_accounting"), no_review);
  EXPECT_EQ(call("confirm_plan", R"({"planDigest":"x"})"), no_review);
  // Folder roles check for a library rather than a review, so they get a different refusal.
  EXPECT_EQ(call("add_folder_role", R"({"path":"/p","role":"Preferred"})"),
            (Answer{AnswerKind::Error, R"({"kind":"NoLibrarySelected","message":)"
                                       R"("select a library before assigning folder roles"})"}));
  call("select_library", R"({"root":"mock://Photos"})");
  // A demo library has no journal: both recovery commands answer the empty report.
  const Answer empty_report{AnswerKind::Json,
                            R"({"items":[],"indeterminate":0,"interrupted_copies":[],)"
                            R"("unresolved":[],"in_trash":[],"resolved":[],"left_trash":[],)"
                            R"("out_of_reach":[],"stopped_runs":[]})"};
  EXPECT_EQ(call("recovery_report"), empty_report);
  EXPECT_EQ(call("resolve_unresolved", R"({"paths":["/p"]})"), empty_report);
  // A string where an array is expected fails argument decoding; that failure is a Text answer,
  // not an error record.
  EXPECT_EQ(call("resolve_unresolved", R"({"paths":"/p"})").kind, AnswerKind::Text);
  // Leaving the argument out fails the same way.
  EXPECT_EQ(call("resolve_unresolved").kind, AnswerKind::Text);
  // A path argument with a NUL never reaches the back end.
  EXPECT_EQ(call("add_folder_role", R"({"path":"/p\u0000q","role":"Preferred"})").kind,
            AnswerKind::Text);
  // The fake replaces the live review so the decoded window value can be read back.
  auto fake = std::make_shared<testing::FakeReview>();
  ASSERT_TRUE(state_->store_review(state_->library_generation(), fake));
  call("set_series_params", R"({"windowNs":-1,"minSize":2})");
  EXPECT_EQ(fake->last_window_ns.load(), -1);
  // The smallest int64 must survive JSON decoding exactly, not be clamped or refused.
  call("set_series_params", R"({"windowNs":-9223372036854775808,"minSize":2})");
  EXPECT_EQ(fake->last_window_ns.load(), INT64_MIN);
  // Demo libraries cannot execute or copy.
  EXPECT_EQ(call("execute_plan", R"({"planDigest":"d"})"),
            (Answer{AnswerKind::Error,
                    R"({"kind":"PlanRefused","message":"demo mode cannot execute"})"}));
  // Copying is refused like execution, with its own message.
  EXPECT_EQ(
      call("copy_plan_to_folder", R"({"planDigest":"d","destination":"/t"})"),
      (Answer{AnswerKind::Error, R"({"kind":"PlanRefused","message":"demo mode cannot copy"})"}));
}

TEST(ResponderTest, AnswersOnceAndAnUnansweredCallIsRejected) {
  std::vector<Answer> got;
  {
    Responder r("group_detail", [&got](Answer a) { got.push_back(std::move(a)); });
    // The move hands over the duty to answer; the moved-from r must send nothing when destroyed,
    // or there would be three answers.
    Responder moved = std::move(r);
    moved.reply_json("1");
    // A second reply is dropped: only "1" arrives from this responder.
    moved.reply_json("2");
  }
  {
    // Destroyed without an answer, the responder rejects with a Text message that names its
    // command.
    Responder dropped("execute_plan", [&got](Answer a) { got.push_back(std::move(a)); });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Answer{AnswerKind::Json, "1"}));
  EXPECT_EQ(got[1], (Answer{AnswerKind::Text, "command execute_plan ended without an answer"}));
}

TEST(DispatcherTest, BenchEnabledFollowsTheVariableEvenWhenEmpty) {
  Scratch dir;
  auto state = std::move(AppState::open(dir / "s", dir / "s")).value();
  SilentSink sink;
  Dispatcher dispatcher(*state, sink);
  // Only the variable's presence counts: unset gives false, while an empty value and a path both
  // give true.
  for (const auto& [value, want] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "false"}, {"", "true"}, {"/tmp/x", "true"}}) {
    // Sets or unsets the variable for this iteration only.
    quendry::testing::ScopedEnv env("BREVALITH_BENCH_OUT", value);
    AnswerSlot slot("bench_enabled");
    Responder responder = slot.responder();
    ASSERT_TRUE(dispatcher.dispatch("bench_enabled", "{}", responder));
    EXPECT_EQ(slot.await(std::chrono::seconds(1)), (Answer{AnswerKind::Json, want}));
  }
}

TEST(DispatcherTest, AnUnknownNameLeavesTheResponderToTheCaller) {
  Scratch dir;
  auto state = std::move(AppState::open(dir / "s", dir / "s")).value();
  SilentSink sink;
  Dispatcher dispatcher(*state, sink);
  int answers = 0;
  // The name differs from group_detail only in case, so the lookup is case-sensitive.
  Responder responder("Group_detail", [&answers](Answer) { ++answers; });
  // false means the dispatcher neither answered nor kept the responder; the caller still owns the
  // duty to answer.
  EXPECT_FALSE(dispatcher.dispatch("Group_detail", "{}", responder));
  EXPECT_FALSE(responder.answered());
  responder.reject_text("command Group_detail not found");
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace quendry::commands
