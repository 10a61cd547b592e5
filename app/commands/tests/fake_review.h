// Test double: a review back end with scripted counts, a decision summary, identity, accounting
// and executable subset; every other operation answers an empty record.
#pragma once

#include <atomic>

#include "app/backends/review_backend.h"

namespace quendry::commands::testing {

// Every answer comes from a public field the test sets beforehand or from a fixed reply. All
// overrides are const, so set_series_params can record its argument only in the mutable
// last_window_ns.
class FakeReview final : public backends::ReviewBackend {
 public:
  // group_count returns this value (3 by default), but group_window, group_view and folder_rollup
  // stay empty whatever it is set to.
  uint64_t groups = 3;
  DecisionSummary summary;
  DismissalSummaryDto dismissals;
  uint64_t skipped_invalid = 0;
  pipeline::UnreadableFolders unreadable;
  backends::ReviewIdentity identity;
  ReportAccounting accounting;
  // Starts as a successful, empty subset. Assign an error result to make build_executable_subset
  // fail.
  CommandResult<backends::ExecutableSubset> subset = backends::ExecutableSubset{};

  uint64_t group_count() const noexcept override { return groups; }
  std::vector<uint8_t> group_window(uint64_t, uint32_t) const noexcept override { return {}; }
  GroupViewResultDto group_view(const GroupViewDto&) const noexcept override { return {}; }
  // Every group lookup or group change fails with GroupNotFound carrying the id it was given. This
  // covers detail, marks, promotion, dismissal and pins, so an error path sees the caller's own
  // id.
  CommandResult<GroupDetailDto> group_detail(uint64_t id) const noexcept override {
    return err(CommandError{command_error::GroupNotFound{id}});
  }
  CommandResult<GroupDetailDto> set_member_mark(uint64_t id, uint64_t,
                                                std::optional<Mark>) const noexcept override {
    return err(CommandError{command_error::GroupNotFound{id}});
  }
  DecisionSummary decision_summary() const noexcept override { return summary; }
  backends::ReviewIdentity review_identity() const noexcept override { return identity; }
  ReportAccounting report_accounting() const noexcept override { return accounting; }
  uint64_t skipped_invalid_count() const noexcept override { return skipped_invalid; }
  pipeline::UnreadableFolders unreadable_folders() const noexcept override { return unreadable; }
  std::optional<std::string> library_root() const noexcept override { return std::nullopt; }
  CommandResult<GroupDetailDto> promote_group(uint64_t id) const noexcept override {
    return err(CommandError{command_error::GroupNotFound{id}});
  }
  // Unlike promote_group, promote_all always succeeds, with a default summary.
  CommandResult<PromoteAllSummary> promote_all() const noexcept override {
    return PromoteAllSummary{};
  }
  std::optional<backends::ThumbSource> thumb_source(uint64_t) const noexcept override {
    return std::nullopt;
  }
  uint64_t review_revision() const noexcept override { return 0; }
  std::vector<FolderRollupRowDto> folder_rollup() const noexcept override { return {}; }
  RemovalsViewDto removals_view(uint64_t, uint32_t, RemovalsSortKey) const noexcept override {
    return {};
  }
  // The full plan is an empty list of groups, returned as a success rather than an error.
  CommandResult<std::vector<mutate::PlanGroup>> build_full_plan() const noexcept override {
    return std::vector<mutate::PlanGroup>{};
  }
  CommandResult<backends::ExecutableSubset> build_executable_subset() const noexcept override {
    return subset;
  }
  // Undo and redo always report UndoEmpty, and clear_mark_history does nothing, so no mark history
  // ever builds up.
  CommandResult<MarkChangeDto> undo_mark() const noexcept override {
    return err(CommandError{command_error::UndoEmpty{"nothing to undo"}});
  }
  CommandResult<MarkChangeDto> redo_mark() const noexcept override {
    return err(CommandError{command_error::UndoEmpty{"nothing to redo"}});
  }
  void clear_mark_history() const noexcept override {}
  CommandResult<DismissalChangeDto> dismiss_group(uint64_t id) const noexcept override {
    return err(CommandError{command_error::GroupNotFound{id}});
  }
  CommandResult<DismissalChangeDto> undismiss_group(uint64_t id) const noexcept override {
    return err(CommandError{command_error::GroupNotFound{id}});
  }
  DismissalSummaryDto dismissal_summary() const noexcept override { return dismissals; }
  CommandResult<GroupDetailDto> pin_member(uint64_t id, uint64_t, bool) const noexcept override {
    return err(CommandError{command_error::GroupNotFound{id}});
  }
  BulkRuleSummary apply_bulk_rule(const BulkRuleDto&) const noexcept override { return {}; }
  BulkRuleSummary clear_rule_marks() const noexcept override { return {}; }
  // add_folder_role has no role id to report, so it fails with RoleNotFound holding 0.
  // remove_folder_role and set_preferred_rank echo the id they were given.
  CommandResult<FolderRoleDto> add_folder_role(std::string_view, std::string_view,
                                               FolderRole) const noexcept override {
    return err(CommandError{command_error::RoleNotFound{0}});
  }
  CommandResult<void> remove_folder_role(uint64_t id) const noexcept override {
    return err(CommandError{command_error::RoleNotFound{id}});
  }
  std::vector<FolderRoleRowDto> list_folder_roles() const noexcept override { return {}; }
  CommandResult<void> set_preferred_rank(uint64_t id, uint32_t) const noexcept override {
    return err(CommandError{command_error::RoleNotFound{id}});
  }
  SeriesListDto list_series() const noexcept override { return {}; }
  // Keeps window_ns in last_window_ns so a test can check what a command passed down. The answer
  // carries the two parameters but no series, so list_series and this result both hold no series.
  SeriesListDto set_series_params(int64_t window_ns, uint32_t min_size) const noexcept override {
    last_window_ns = window_ns;
    SeriesListDto list;
    list.window_ns = window_ns;
    list.min_size = min_size;
    return list;
  }
  // The collapse and lead setters succeed without changing anything.
  CommandResult<void> set_series_collapsed(std::string_view, bool) const noexcept override {
    return {};
  }
  CommandResult<void> set_series_lead(std::string_view, uint64_t) const noexcept override {
    return {};
  }

  // Holds 0 until set_series_params is first called. Being atomic, it can be read while another
  // thread calls the setter without a data race.
  mutable std::atomic<int64_t> last_window_ns{0};
};

}  // namespace quendry::commands::testing
