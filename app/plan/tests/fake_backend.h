// A back end whose plans, revision and history clearing a test sets by hand; every other
// operation answers an empty value.
#pragma once

#include <atomic>

#include "app/backends/review_backend.h"

namespace quendry::plan::testing {

// Stands in for the review back end in the pending-plan tests. The revision, the two plan builders
// and clear_mark_history are driven by the public fields. Every other override ignores its
// arguments and answers a default-constructed value, 0, nullopt or an empty success.
class FakePlanBackend final : public backends::ReviewBackend {
 public:
  // Returned as they stand by build_full_plan and build_executable_subset. A test assigns a plan
  // here before previewing, and both fields start empty.
  CommandResult<std::vector<mutate::PlanGroup>> full = std::vector<mutate::PlanGroup>{};
  CommandResult<backends::ExecutableSubset> subset = backends::ExecutableSubset{};
  // These fields are mutable atomics because the overrides are const noexcept. Starting at 5, a
  // test bumps the revision after a preview or confirmation so that the gates see a changed
  // review.
  mutable std::atomic<uint64_t> revision{5};
  // Counts clear_mark_history calls. The tests expect one call for each confirmation and one for
  // each plan taken for execution, and none for copies or for a refused confirm.
  mutable std::atomic<int> history_clears{0};

  uint64_t review_revision() const noexcept override { return revision; }
  void clear_mark_history() const noexcept override { ++history_clears; }
  CommandResult<std::vector<mutate::PlanGroup>> build_full_plan() const noexcept override {
    return full;
  }
  CommandResult<backends::ExecutableSubset> build_executable_subset() const noexcept override {
    return subset;
  }

  // From here on, each operation ignores its arguments and answers an empty or zero value. None of
  // them reads the fields above.
  uint64_t group_count() const noexcept override { return 0; }
  std::vector<uint8_t> group_window(uint64_t, uint32_t) const noexcept override { return {}; }
  GroupViewResultDto group_view(const GroupViewDto&) const noexcept override { return {}; }
  CommandResult<GroupDetailDto> group_detail(uint64_t) const noexcept override {
    return GroupDetailDto{};
  }
  CommandResult<GroupDetailDto> set_member_mark(uint64_t, uint64_t,
                                                std::optional<Mark>) const noexcept override {
    return GroupDetailDto{};
  }
  DecisionSummary decision_summary() const noexcept override { return {}; }
  backends::ReviewIdentity review_identity() const noexcept override { return {}; }
  ReportAccounting report_accounting() const noexcept override { return {}; }
  uint64_t skipped_invalid_count() const noexcept override { return 0; }
  pipeline::UnreadableFolders unreadable_folders() const noexcept override { return {}; }
  // No library root is reported here; the tests pass the library path to each gate themselves.
  std::optional<std::string> library_root() const noexcept override { return std::nullopt; }
  CommandResult<GroupDetailDto> promote_group(uint64_t) const noexcept override {
    return GroupDetailDto{};
  }
  CommandResult<PromoteAllSummary> promote_all() const noexcept override {
    return PromoteAllSummary{};
  }
  std::optional<backends::ThumbSource> thumb_source(uint64_t) const noexcept override {
    return std::nullopt;
  }
  std::vector<FolderRollupRowDto> folder_rollup() const noexcept override { return {}; }
  RemovalsViewDto removals_view(uint64_t, uint32_t, RemovalsSortKey) const noexcept override {
    return {};
  }
  CommandResult<MarkChangeDto> undo_mark() const noexcept override { return MarkChangeDto{}; }
  CommandResult<MarkChangeDto> redo_mark() const noexcept override { return MarkChangeDto{}; }
  CommandResult<DismissalChangeDto> dismiss_group(uint64_t) const noexcept override {
    return DismissalChangeDto{};
  }
  CommandResult<DismissalChangeDto> undismiss_group(uint64_t) const noexcept override {
    return DismissalChangeDto{};
  }
  DismissalSummaryDto dismissal_summary() const noexcept override { return {}; }
  CommandResult<GroupDetailDto> pin_member(uint64_t, uint64_t, bool) const noexcept override {
    return GroupDetailDto{};
  }
  BulkRuleSummary apply_bulk_rule(const BulkRuleDto&) const noexcept override { return {}; }
  BulkRuleSummary clear_rule_marks() const noexcept override { return {}; }
  CommandResult<FolderRoleDto> add_folder_role(std::string_view, std::string_view,
                                               FolderRole) const noexcept override {
    return FolderRoleDto{};
  }
  CommandResult<void> remove_folder_role(uint64_t) const noexcept override { return {}; }
  std::vector<FolderRoleRowDto> list_folder_roles() const noexcept override { return {}; }
  CommandResult<void> set_preferred_rank(uint64_t, uint32_t) const noexcept override { return {}; }
  SeriesListDto list_series() const noexcept override { return {}; }
  SeriesListDto set_series_params(int64_t, uint32_t) const noexcept override { return {}; }
  CommandResult<void> set_series_collapsed(std::string_view, bool) const noexcept override {
    return {};
  }
  CommandResult<void> set_series_lead(std::string_view, uint64_t) const noexcept override {
    return {};
  }
};

}  // namespace quendry::plan::testing
