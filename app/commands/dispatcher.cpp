// The dispatcher: exact name matching, the command table, synchronous and asynchronous calls.
#include "app/commands/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "app/commands/internal/command_call.h"
#include "app/records/json_parse.h"
#include "engine/platform/fatal.h"

namespace quendry::commands {
namespace {

// Sync: answered before dispatch returns. Async: one pool task, recorded in the call ledger.
// Deferred: the body takes the responder and answers when what it waits for has happened.
enum class Mode { Sync, Async, Deferred };

using DeferredBody = void (*)(CommandContext&, const Args&, Responder);

// What an asynchronous command answers when its task ends by an exception (given the exception's
// text), and when the system gave its task no thread at all (given the system's refusal text).
using TaskFailure = CommandError (*)(const std::string& what);

struct AsyncFailures {
  TaskFailure failed = nullptr;
  TaskFailure not_started = nullptr;
};

struct CommandEntry {
  std::string_view name;
  Mode mode;
  CommandBody body;
  AsyncFailures failures = {};
  DeferredBody deferred = nullptr;
};

CommandError execution_join_failure(const std::string& what) {
  return command_error::ExecutionFailed{"execution task failed to join: " + what};
}
CommandError copy_join_failure(const std::string& what) {
  return command_error::ExecutionFailed{"copy task failed to join: " + what};
}
CommandError promotion_failure(const std::string& what) {
  return command_error::ScanFailed{"promotion task failed: " + what};
}

CommandError run_not_started(const std::string& refusal) {
  return command_error::ExecutionFailed{fmt::format(
      "the removal run could not start: the system refused a new thread ({})", refusal)};
}
CommandError copy_not_started(const std::string& refusal) {
  return command_error::ExecutionFailed{
      fmt::format("the copy could not start: the system refused a new thread ({})", refusal)};
}
CommandError verification_not_started(const std::string& refusal) {
  return command_error::ScanFailed{fmt::format(
      "the verification could not start: the system refused a new thread ({})", refusal)};
}

constexpr AsyncFailures kExecutionFailures{execution_join_failure, run_not_started};
constexpr AsyncFailures kCopyFailures{copy_join_failure, copy_not_started};
constexpr AsyncFailures kPromotionFailures{promotion_failure, verification_not_started};

// Every name in the table has its body: one missing is a fault of the build, found the first time
// the table is built (every dispatcher test builds it), not an answer the page could be given.
CommandBody required(CommandBody body, std::string_view name) {
  if (body == nullptr) fatal("command table: " + std::string(name) + " has no body");
  return body;
}

CommandBody review_body(std::string_view name) {
  return required(review_command_body(name), name);
}
CommandBody plan_body(std::string_view name) {
  return required(plan_command_body(name), name);
}

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> t = {
        {"select_library", Mode::Sync, select_library_command},
        {"list_remembered_libraries", Mode::Sync, list_remembered_libraries_command},
        {"remembered_list_notice", Mode::Sync, remembered_list_notice_command},
        {"start_scan", Mode::Sync, start_scan_command},
        {"cancel_scan", Mode::Sync, cancel_scan_command},
    };
    for (std::string_view name : {"group_view",         "group_window",
                                  "group_detail",       "set_member_mark",
                                  "pin_member",         "undo_mark",
                                  "redo_mark",          "decision_summary",
                                  "dismiss_group",      "undismiss_group",
                                  "dismissal_summary",  "apply_bulk_rule",
                                  "clear_rule_marks",   "folder_rollup",
                                  "removals_view",      "add_folder_role",
                                  "remove_folder_role", "list_folder_roles",
                                  "set_preferred_rank", "list_series",
                                  "set_series_params",  "set_series_collapsed",
                                  "set_series_lead"}) {
      t.push_back({name, Mode::Sync, review_body(name)});
    }
    // The header's figures after a change: the back end's tallies alone, without the plan that
    // export_report builds and re-reads.
    t.push_back({"report_accounting", Mode::Sync, review_body("report_accounting")});
    for (std::string_view name : {"plan_preview", "plan_preview_subset", "confirm_plan"}) {
      t.push_back({name, Mode::Sync, plan_body(name)});
    }
    t.push_back({"execute_plan", Mode::Async, plan_body("execute_plan"), kExecutionFailures});
    t.push_back(
        {"copy_plan_to_folder", Mode::Async, plan_body("copy_plan_to_folder"), kCopyFailures});
    t.push_back({"promote_group", Mode::Async, review_body("promote_group"), kPromotionFailures});
    t.push_back({"promote_all", Mode::Async, review_body("promote_all"), kPromotionFailures});
    t.push_back({"recovery_report", Mode::Sync, plan_body("recovery_report")});
    t.push_back({"resolve_unresolved", Mode::Sync, plan_body("resolve_unresolved")});
    t.push_back({"export_report", Mode::Sync, export_report_command});
    t.push_back({"app_version", Mode::Sync, app_version_command});
    t.push_back({"capabilities", Mode::Sync, capabilities_command});
    t.push_back({"verify_trash", Mode::Sync, verify_trash_command});
    for (std::string_view name :
         {"bench_enabled", "bench_mode", "bench_library", "bench_mark", "bench_report"}) {
      t.push_back({name, Mode::Sync, required(measurement_command_body(name), name)});
    }
    // What a page loaded again rebuilds its screen from.
    t.push_back({"session_state", Mode::Sync, session_state_command});
    t.push_back({"call_outcome", Mode::Deferred, nullptr, {}, call_outcome_command});
    t.push_back({"drop_outcome", Mode::Sync, drop_outcome_command});
    t.push_back({"acknowledge_recovery", Mode::Sync, acknowledge_recovery_command});
    return t;
  }();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  // Names run from 9 to 25 characters; anything else matches nothing at once.
  if (name.size() < 9 || name.size() > 25) return nullptr;
  for (const CommandEntry& entry : command_table()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::string describe_exception(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

ArgResult<OrderedJson> parse_args(std::string_view args_json) {
  return parse_json_text(args_json.empty() ? std::string_view("{}") : args_json);
}

Answer invalid_arguments(const CommandEntry& entry, const ArgError& error) {
  return plain_text("command " + std::string(entry.name) + ": invalid arguments: " + error.message);
}

// Runs the body on the decoded arguments; every failure becomes the call's answer.
Answer run_body(const CommandEntry& entry, CommandContext& ctx,
                const ArgResult<OrderedJson>& parsed) {
  if (!parsed) return invalid_arguments(entry, parsed.error());
  return entry.body(ctx, Args(entry.name, *parsed));
}

// The argument object the call ledger lists: {} when the text is no JSON object.
OrderedJson listed_args(const ArgResult<OrderedJson>& parsed) {
  if (!parsed || !parsed->is_object()) return OrderedJson::object();
  return *parsed;
}

// The pending plan the call's planDigest names, for execute_plan and copy_plan_to_folder: what a
// page loaded while the call runs shows as the plan under way.
std::optional<PlanPreview> plan_named(AppState& state, std::string_view name,
                                      const OrderedJson& args) {
  if (name != "execute_plan" && name != "copy_plan_to_folder") return std::nullopt;
  auto digest = args.find("planDigest");
  if (digest == args.end() || !digest->is_string()) return std::nullopt;
  auto slot = state.pending_plan().lock();
  if (!slot->has_value() || (*slot)->digest != digest->get<std::string>()) return std::nullopt;
  return (*slot)->preview;
}

}  // namespace

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const CommandEntry& entry : command_table()) n.push_back(entry.name);
    return n;
  }();
  return names;
}

bool is_command_name(std::string_view name) {
  return find_command(name) != nullptr;
}

bool is_async_command(std::string_view name) {
  const CommandEntry* entry = find_command(name);
  return entry != nullptr && entry->mode != Mode::Sync;
}

Dispatcher::Dispatcher(AppState& state, EventSink& sink, CommandServices services)
    : state_(state),
      sink_(sink),
      services_(std::move(services)),
      pool_(std::make_unique<TaskPool>()) {}

Dispatcher::~Dispatcher() {
  pool_.reset();
}

bool Dispatcher::dispatch(std::string_view name, std::string_view args_json, Responder& responder) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) return false;
  auto parsed = parse_args(args_json);
  if (entry->mode == Mode::Sync) {
    CommandContext ctx{state_, sink_, *pool_, services_};
    Responder call = std::move(responder);
    call.answer(run_body(*entry, ctx, parsed));
    return true;
  }
  if (entry->mode == Mode::Deferred) {
    CommandContext ctx{state_, sink_, *pool_, services_};
    Responder call = std::move(responder);
    if (!parsed) {
      call.answer(invalid_arguments(*entry, parsed.error()));
      return true;
    }
    entry->deferred(ctx, Args(entry->name, *parsed), std::move(call));
    return true;
  }
  // Asynchronous: the checks and the long work all run as one pool task, which answers the call
  // when it ends (arguments that do not decode included). The call ledger keeps the answer,
  // tagged with the call's id, until the page that receives it says so: a page that died
  // meanwhile leaves it for the next one.
  OrderedJson listed = listed_args(parsed);
  std::optional<PlanPreview> plan = plan_named(state_, name, listed);
  const std::uint64_t call_id = state_.calls().open(std::string(name), std::move(listed),
                                                    state_.library_generation(), std::move(plan));
  auto page = std::make_shared<Responder>(std::move(responder));
  auto call = std::make_shared<Responder>(std::string(name),
                                          [ledger = &state_.calls(), call_id, page](Answer answer) {
                                            page->answer(ledger->close(call_id, std::move(answer)));
                                          });
  auto submitted = pool_->submit(
      [this, entry, call, parsed = std::move(parsed)] {
        CommandContext ctx{state_, sink_, *pool_, services_};
        call->answer(run_body(*entry, ctx, parsed));
      },
      [entry, call](std::exception_ptr failure) {
        call->answer(refuse(entry->failures.failed(describe_exception(failure))));
      });
  // A task the system gave no thread never ran: the call is answered as work that could not
  // start, with the same kind as a task that failed.
  if (!submitted) call->answer(refuse(entry->failures.not_started(submitted.error().text())));
  return true;
}

bool Dispatcher::idle() const {
  return pool_->idle() && state_.background_activities() == 0;
}

bool Dispatcher::wait_idle(std::chrono::milliseconds timeout) const {
  // A warm-up is counted before the scan job that starts it leaves the pool, so once the pool
  // is idle only warm-ups can still be running, and they start no pool task.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!pool_->wait_idle(timeout)) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return state_.wait_no_background(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace quendry::commands
