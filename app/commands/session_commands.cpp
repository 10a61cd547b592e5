// The commands a page loaded again uses to find the session it belongs to: session_state,
// call_outcome and drop_outcome for the answers of asynchronous calls no page has taken yet, and
// acknowledge_recovery for the recovery notice the person has read.
#include <utility>

#include "app/commands/internal/command_call.h"
#include "app/records/session_records.h"

namespace quendry::commands {
namespace {

std::optional<PendingPlanDto> pending_plan_of(AppState& state) {
  auto slot = state.pending_plan().lock();
  if (!slot->has_value()) return std::nullopt;
  return PendingPlanDto{(*slot)->preview, (*slot)->confirmed};
}

}  // namespace

Answer session_state_command(CommandContext& ctx, const Args&) {
  SessionStateDto out;
  std::uint64_t generation = 0;
  // The review, the generation and the scan's events read together: events are recorded under
  // the same lock, so a scan-complete is never missing beside the review it installed.
  ctx.state.with_current_review([&](const ReviewHandle& review) {
    generation = ctx.state.library_generation();
    out.review_open = review != nullptr;
    out.library = ctx.state.session_log().library(generation);
    out.scan = ctx.state.session_log().scan(generation);
  });
  out.plan = pending_plan_of(ctx.state);
  out.recovery = ctx.state.recovery_notices().of(generation);
  for (CallRecord& call : ctx.state.calls().calls(generation)) {
    out.calls.push_back(SessionCallDto{call.call_id, std::move(call.command), std::move(call.args),
                                       std::move(call.plan), call.running});
  }
  return reply(out);
}

Answer drop_outcome_command(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(call_id, args.u64("callId"));
  static_cast<void>(ctx.state.calls().drop(call_id));
  return reply_null();
}

// The person acknowledged the recovery notice made of the selected library's reports answered up
// to number `answered`: a page loaded again no longer shows them.
Answer acknowledge_recovery_command(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(answered, args.u64("answered"));
  ctx.state.recovery_notices().acknowledged(ctx.state.library_generation(), answered);
  return reply_null();
}

void call_outcome_command(CommandContext& ctx, const Args& args, Responder responder) {
  auto call_id = args.u64("callId");
  if (!call_id) {
    responder.answer(plain_text(std::move(call_id).error()));
    return;
  }
  ctx.state.calls().await(*call_id, std::move(responder));
}

}  // namespace quendry::commands
