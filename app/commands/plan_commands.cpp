// The plan commands: previews, confirmation, the recovery report and resolutions go to the plans
// library; execute and copy check what they can here and hand the rest to it.
#include <string>
#include <utility>

#include "app/commands/internal/command_call.h"
#include "app/commands/internal/library_commands.h"

namespace quendry::commands {
namespace {

constexpr std::string_view kSelectBeforePlanning = "select a library before planning";
constexpr std::string_view kSelectFirst = "select a library first";
constexpr std::string_view kSelectBeforeExecuting = "select a library before executing";
constexpr std::string_view kSelectBeforeCopying = "select a library before copying";

Answer plans_missing(std::string_view command) {
  return refuse(
      command_error::NotImplemented{std::string(command), "plans are not available in this build"});
}

Answer plan_preview(CommandContext& ctx, const Args& args) {
  QUENDRY_REVIEW(review, ctx);
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforePlanning)});
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  return answer_of(ctx.services.plans->preview_full(ctx.state.pending_plan(), review, *root));
}

Answer plan_preview_subset(CommandContext& ctx, const Args& args) {
  QUENDRY_REVIEW(review, ctx);
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforePlanning)});
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  return answer_of(ctx.services.plans->preview_subset(ctx.state.pending_plan(), review, *root));
}

Answer confirm_plan(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(digest, args.text("planDigest"));
  QUENDRY_REVIEW(review, ctx);
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  return answer_of(ctx.services.plans->confirm(ctx.state.pending_plan(), review, digest));
}

// A recovery report answered to the page is kept for a page loaded again until the person
// acknowledges it: the journal names an interrupted run to one report only.
Answer recovery_answer(CommandContext& ctx, CommandResult<RecoveryReport> report) {
  // Both recovery commands run on the event-loop thread, as select_library does: the library
  // cannot change under them.
  if (report) ctx.state.recovery_notices().answered(ctx.state.library_generation(), *report);
  return answer_of(std::move(report));
}

Answer recovery_report(CommandContext& ctx, const Args& args) {
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectFirst)});
  if (is_demo_root(*root)) return recovery_answer(ctx, RecoveryReport{});
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  return recovery_answer(ctx, ctx.services.plans->recovery_report(*root));
}

// The person's word that they checked files the journal could not account for.
Answer resolve_unresolved(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(paths, args.paths("paths"));
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectFirst)});
  if (is_demo_root(*root)) return recovery_answer(ctx, RecoveryReport{});
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  return recovery_answer(ctx, ctx.services.plans->resolve_unresolved(*root, paths));
}

// Asynchronous: the whole body runs as one pool task. Arguments, review, library and demo are
// checked here; the gate and the checks before a run belong to the plans library.
Answer execute_plan(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(digest, args.text("planDigest"));
  QUENDRY_REVIEW(review, ctx);
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforeExecuting)});
  if (is_demo_root(*root)) return refuse(command_error::PlanRefused{"demo mode cannot execute"});
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  auto plan =
      ctx.services.plans->prepare_execution(ctx.state.pending_plan(), review, digest, *root);
  if (!plan) return refuse(plan.error());
  before_long_work(ctx, args.command());
  return answer_of(ctx.services.plans->run_removal(*plan));
}

Answer copy_plan_to_folder(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(digest, args.text("planDigest"));
  QUENDRY_ARG(destination, args.path("destination"));
  QUENDRY_REVIEW(review, ctx);
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforeCopying)});
  if (is_demo_root(*root)) return refuse(command_error::PlanRefused{"demo mode cannot copy"});
  if (ctx.services.plans == nullptr) return plans_missing(args.command());
  auto plan = ctx.services.plans->prepare_copy(ctx.state.pending_plan(), review, digest, *root);
  if (!plan) return refuse(plan.error());
  before_long_work(ctx, args.command());
  return answer_of(ctx.services.plans->run_copy(*plan, destination));
}

constexpr NamedBody kPlanBodies[] = {
    {"plan_preview", plan_preview},
    {"plan_preview_subset", plan_preview_subset},
    {"confirm_plan", confirm_plan},
    {"recovery_report", recovery_report},
    {"resolve_unresolved", resolve_unresolved},
    {"execute_plan", execute_plan},
    {"copy_plan_to_folder", copy_plan_to_folder},
};

}  // namespace

CommandBody plan_command_body(std::string_view name) {
  for (const NamedBody& entry : kPlanBodies) {
    if (entry.name == name) return entry.body;
  }
  return nullptr;
}

}  // namespace quendry::commands
