// Inside the dispatcher: what a command body is given (the state and services, its decoded
// argument object) and the helpers that turn results into answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/app_state.h"
#include "app/commands/dispatcher.h"
#include "app/commands/event_sink.h"
#include "app/commands/responder.h"
#include "app/records/args.h"
#include "app/records/json_write.h"
#include "engine/platform/task_pool.h"

namespace quendry::commands {

struct CommandContext {
  AppState& state;
  EventSink& sink;
  TaskPool& pool;
  CommandServices& services;
};

// Reads the listed keys of one call's argument object. Every failure is the plain text
// "command {name}: argument {key}: {reader's message}"; a key absent where required reads
// "missing field `{key}`", a key given twice "duplicate field `{key}`".
class Args {
 public:
  using Text = Result<std::string, std::string>;
  template <class T>
  using Read = Result<T, std::string>;

  Args(std::string_view command, const OrderedJson& object) : command_(command), object_(object) {}

  Read<std::uint64_t> u64(std::string_view key) const;
  Read<std::uint32_t> u32(std::string_view key) const;
  Read<std::int64_t> i64(std::string_view key) const;
  Read<bool> boolean(std::string_view key) const;
  Read<std::string> text(std::string_view key) const;
  // A text that names a file or folder: a NUL character is refused.
  Read<std::string> path(std::string_view key) const;
  Read<std::vector<std::string>> paths(std::string_view key) const;
  Read<std::optional<bool>> optional_bool(std::string_view key) const;
  Read<std::optional<std::string>> optional_text(std::string_view key) const;
  Read<GroupViewDto> group_view(std::string_view key) const;
  Read<BulkRuleDto> bulk_rule(std::string_view key) const;
  Read<FolderRole> folder_role(std::string_view key) const;
  Read<ReportFormat> report_format(std::string_view key) const;
  Read<std::optional<RemovalsSortKey>> removals_sort(std::string_view key) const;

  std::string_view command() const { return command_; }

 private:
  // The key's one member, nullptr when absent, or the duplicate's plain text.
  Read<const OrderedJson*> member(std::string_view key) const;
  template <class T, class Reader>
  Read<T> required(std::string_view key, Reader reader) const;
  template <class T, class Reader>
  Read<T> optional(std::string_view key, Reader reader) const;
  std::string plain(std::string_view key, const std::string& message) const;

  std::string_view command_;
  const OrderedJson& object_;
};

template <class T>
Answer reply(const T& record) {
  return Answer{AnswerKind::Json, reply_text(record)};
}
inline Answer reply_null() {
  return Answer{AnswerKind::Json, "null"};
}
inline Answer refuse(const CommandError& error) {
  return Answer{AnswerKind::Error, command_error_text(error)};
}
inline Answer plain_text(std::string text) {
  return Answer{AnswerKind::Text, std::move(text)};
}
template <class T>
Answer answer_of(const CommandResult<T>& result) {
  if (!result) return refuse(result.error());
  if constexpr (std::is_void_v<T>) {
    return reply_null();
  } else {
    return reply(*result);
  }
}

// Decodes one argument into `var`, or ends the body with the decoding failure's plain text.
#define QUENDRY_ARG(var, expr)                                                             \
  auto QUENDRY_CONCAT(var, _read) = (expr);                                                \
  if (!QUENDRY_CONCAT(var, _read))                                                         \
    return ::quendry::commands::plain_text(std::move(QUENDRY_CONCAT(var, _read)).error()); \
  auto var = std::move(QUENDRY_CONCAT(var, _read)).value()

// A body's current review, or ends the body with NoActiveReview.
#define QUENDRY_REVIEW(var, ctx)                                            \
  auto QUENDRY_CONCAT(var, _held) = (ctx).state.current_review();           \
  if (!QUENDRY_CONCAT(var, _held))                                          \
    return ::quendry::commands::refuse(QUENDRY_CONCAT(var, _held).error()); \
  const ReviewHandle var = std::move(QUENDRY_CONCAT(var, _held)).value()

// An asynchronous command's body calls this right before its long work.
inline void before_long_work(CommandContext& ctx, std::string_view command) {
  if (ctx.services.before_long_work) ctx.services.before_long_work(command);
}

// The command bodies, by module.
using CommandBody = Answer (*)(CommandContext&, const Args&);

// One command of a table: its wire name and its body.
struct NamedBody {
  std::string_view name;
  CommandBody body;
};

Answer select_library_command(CommandContext& ctx, const Args& args);
Answer list_remembered_libraries_command(CommandContext& ctx, const Args& args);
// The line the picker shows once when the remembered list's file was damaged; null otherwise.
Answer remembered_list_notice_command(CommandContext& ctx, const Args& args);
Answer app_version_command(CommandContext& ctx, const Args& args);
Answer capabilities_command(CommandContext& ctx, const Args& args);
Answer verify_trash_command(CommandContext& ctx, const Args& args);

Answer start_scan_command(CommandContext& ctx, const Args& args);
Answer cancel_scan_command(CommandContext& ctx, const Args& args);

// The review commands (one back-end operation each) and the plan commands.
CommandBody review_command_body(std::string_view name);
CommandBody plan_command_body(std::string_view name);

// The session a page loaded again rebuilds its screen from, and the recovery notice it no longer
// shows once acknowledged. call_outcome answers later, when the call it names ends: it takes the
// call's responder.
Answer session_state_command(CommandContext& ctx, const Args& args);
Answer drop_outcome_command(CommandContext& ctx, const Args& args);
Answer acknowledge_recovery_command(CommandContext& ctx, const Args& args);
void call_outcome_command(CommandContext& ctx, const Args& args, Responder responder);

// The audit report and the measurement commands.
Answer export_report_command(CommandContext& ctx, const Args& args);
CommandBody measurement_command_body(std::string_view name);

}  // namespace quendry::commands
