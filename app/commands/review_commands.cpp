// The review commands: each takes the current review and makes exactly one back-end call.
#include <string>

#include "app/backends/review_backend.h"
#include "app/commands/internal/command_call.h"

namespace quendry::commands {
namespace {

// Sent as a NotImplemented refusal when the mark is neither of the two accepted words nor null.
constexpr std::string_view kUnknownMark = "unknown mark value; expected 'keep' | 'remove' | null";
constexpr std::string_view kSelectBeforeRoles = "select a library before assigning folder roles";

using backends::ReviewBackend;

// A call's outcome as the command's answer: a record is the reply, a result its answer.
template <class T>
Answer answer_to(const CommandResult<T>& result) {
  // Overloads pick by return type: a CommandResult goes through answer_of (success or refusal),
  // and any other record through reply. This lets without_arguments serve back-end calls of either
  // kind.
  return answer_of(result);
}
template <class T>
Answer answer_to(const T& record) {
  return reply(record);
}

// A command without arguments: the current review's answer to `Call`.
template <auto Call>
Answer without_arguments(CommandContext& ctx, const Args&) {
  QUENDRY_REVIEW(review, ctx);
  // Call is a pointer to a ReviewBackend member taking no arguments, invoked on the current
  // review. One instance exists per table entry; the arguments are ignored.
  return answer_to(((*review).*Call)());
}

Answer group_view(CommandContext& ctx, const Args& args) {
  // Each body reads and checks all its arguments before looking up the review, so a bad argument
  // is reported first.
  QUENDRY_ARG(view, args.group_view("view"));
  QUENDRY_REVIEW(review, ctx);
  return reply(review->group_view(view));
}

Answer group_window(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(start, args.u64("start"));
  QUENDRY_ARG(count, args.u32("count"));
  QUENDRY_REVIEW(review, ctx);
  const std::vector<uint8_t> bytes = review->group_window(start, count);
  // The only body answering Bytes: the back end's byte vector is copied unchanged into the body
  // and sent as binary.
  return Answer{AnswerKind::Bytes, std::string(bytes.begin(), bytes.end())};
}

Answer group_detail(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(group_id, args.u64("groupId"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->group_detail(group_id));
}

Answer set_member_mark(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(group_id, args.u64("groupId"));
  QUENDRY_ARG(item_id, args.u64("itemId"));
  QUENDRY_ARG(mark_text, args.optional_text("mark"));
  // A missing or null mark stays std::nullopt. Any other word is refused before the review is
  // looked up.
  std::optional<Mark> mark;
  if (mark_text) {
    if (*mark_text == "keep") {
      mark = Mark::Keep;
    } else if (*mark_text == "remove") {
      mark = Mark::Remove;
    } else {
      return refuse(command_error::NotImplemented{"set_member_mark", std::string(kUnknownMark)});
    }
  }
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->set_member_mark(group_id, item_id, mark));
}

Answer pin_member(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(group_id, args.u64("groupId"));
  QUENDRY_ARG(item_id, args.u64("itemId"));
  QUENDRY_ARG(pinned, args.boolean("pinned"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->pin_member(group_id, item_id, pinned));
}

Answer dismiss_group(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(group_id, args.u64("groupId"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->dismiss_group(group_id));
}

Answer undismiss_group(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(group_id, args.u64("groupId"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->undismiss_group(group_id));
}

Answer apply_bulk_rule(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(rule, args.bulk_rule("rule"));
  QUENDRY_REVIEW(review, ctx);
  return reply(review->apply_bulk_rule(rule));
}

Answer removals_view(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(start, args.u64("start"));
  QUENDRY_ARG(count, args.u32("count"));
  QUENDRY_ARG(sort, args.removals_sort("sort"));
  QUENDRY_REVIEW(review, ctx);
  // With no sort argument, the removals are sorted by SizeDesc.
  return reply(review->removals_view(start, count, sort.value_or(RemovalsSortKey::SizeDesc)));
}

Answer add_folder_role(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(path, args.path("path"));
  QUENDRY_ARG(role, args.folder_role("role"));
  const std::optional<std::string> root = ctx.state.selected_root();
  // Folder roles are stored against the selected library's root, which is passed to the back end
  // with the path. Without a selection, the call is refused before the review is looked up.
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforeRoles)});
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->add_folder_role(*root, path, role));
}

Answer remove_folder_role(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(role_id, args.u64("roleId"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->remove_folder_role(role_id));
}

Answer set_preferred_rank(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(role_id, args.u64("roleId"));
  QUENDRY_ARG(rank, args.u32("rank"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->set_preferred_rank(role_id, rank));
}

Answer set_series_params(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(window_ns, args.i64("windowNs"));
  QUENDRY_ARG(min_size, args.u32("minSize"));
  QUENDRY_REVIEW(review, ctx);
  return reply(review->set_series_params(window_ns, min_size));
}

Answer set_series_collapsed(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(series_key, args.text("seriesKey"));
  QUENDRY_ARG(collapsed, args.boolean("collapsed"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->set_series_collapsed(series_key, collapsed));
}

Answer set_series_lead(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(series_key, args.text("seriesKey"));
  QUENDRY_ARG(item_id, args.u64("itemId"));
  QUENDRY_REVIEW(review, ctx);
  return answer_of(review->set_series_lead(series_key, item_id));
}

// Asynchronous: these run on a pool thread, where promotion may read every member whole.
Answer promote_group(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(group_id, args.u64("groupId"));
  QUENDRY_REVIEW(review, ctx);
  // Called after the review is obtained and before the promotion, with this command's name.
  before_long_work(ctx, args.command());
  return answer_of(review->promote_group(group_id));
}

Answer promote_all(CommandContext& ctx, const Args& args) {
  QUENDRY_REVIEW(review, ctx);
  before_long_work(ctx, args.command());
  return answer_of(review->promote_all());
}

// Maps each command name to its body; review_command_body scans it in order. These 26 names are
// distinct, so the order does not change which body is found.
constexpr NamedBody kReviewBodies[] = {
    {"group_view", group_view},
    {"group_window", group_window},
    {"group_detail", group_detail},
    {"set_member_mark", set_member_mark},
    {"pin_member", pin_member},
    {"undo_mark", without_arguments<&ReviewBackend::undo_mark>},
    {"redo_mark", without_arguments<&ReviewBackend::redo_mark>},
    {"decision_summary", without_arguments<&ReviewBackend::decision_summary>},
    {"report_accounting", without_arguments<&ReviewBackend::report_accounting>},
    {"dismiss_group", dismiss_group},
    {"undismiss_group", undismiss_group},
    {"dismissal_summary", without_arguments<&ReviewBackend::dismissal_summary>},
    {"apply_bulk_rule", apply_bulk_rule},
    {"clear_rule_marks", without_arguments<&ReviewBackend::clear_rule_marks>},
    {"folder_rollup", without_arguments<&ReviewBackend::folder_rollup>},
    {"removals_view", removals_view},
    {"add_folder_role", add_folder_role},
    {"remove_folder_role", remove_folder_role},
    {"list_folder_roles", without_arguments<&ReviewBackend::list_folder_roles>},
    {"set_preferred_rank", set_preferred_rank},
    {"list_series", without_arguments<&ReviewBackend::list_series>},
    {"set_series_params", set_series_params},
    {"set_series_collapsed", set_series_collapsed},
    {"set_series_lead", set_series_lead},
    {"promote_group", promote_group},
    {"promote_all", promote_all},
};

}  // namespace

// Linear search by exact name; a name not in the table yields nullptr.
CommandBody review_command_body(std::string_view name) {
  for (const NamedBody& entry : kReviewBodies) {
    if (entry.name == name) return entry.body;
  }
  return nullptr;
}

}  // namespace quendry::commands
