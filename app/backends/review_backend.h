// ReviewBackend: the one interface through which commands, plan gates, the audit export and the
// image schemes reach the open review, whichever back end (a scanned library or the demo) holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backends/thumbs/thumb_source.h"
#include "app/records/argument_records.h"
#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "app/records/review_records.h"
#include "app/records/wire_enums.h"
#include "engine/mutate/removal/plan.h"
#include "engine/pipeline/scan_config.h"

namespace quendry::backends {

// The scan behind a review and its two counters, as the audit report prints them.
struct ReviewIdentity {
  std::string scan_id;
  uint64_t epoch = 0;
  std::string incarnation;
  std::string pipeline_id;
  uint64_t review_revision = 0;
  uint64_t role_revision = 0;

  bool operator==(const ReviewIdentity&) const = default;
};

// The groups a plan can execute now, and the ledger of the marked groups left out.
struct ExecutableSubset {
  std::vector<mutate::PlanGroup> groups;
  SkipLedgerDto ledger;
};

// One review, shared by every holder through std::shared_ptr<const ReviewBackend>: a running
// promotion, the thumbnail warm-up or an image request keeps working on the review it took even
// after a new scan replaced it in the application state.
//
// Every operation may be called from any thread at any time; each implementation guards its own
// state. Operations are noexcept: an operation either completes its change or refuses and leaves
// the review as it was, and an exception thrown halfway through a change under a lock ends the
// process instead of leaving that change half made.
//
// The review revision starts at 0 and rises by one after each successful change (marks, pins,
// undo and redo, dismissals, applied rules, cleared rule marks, added and removed folder roles,
// series parameters, each promoted group, and binding a scanned review to its folder). It is
// raised before the operation returns, so a caller reading it afterwards sees the change
// counted; the plan gates compare it to notice a changed review. It never falls.
//
// The operations are listed in their fixed order (0 to 35), by which other modules name them.
class ReviewBackend {
 public:
  virtual ~ReviewBackend() = default;

  // A number no other back end of this process has had. A stored plan remembers the back end it
  // was built from by it: an address can be reused by the next review, this number cannot.
  uint64_t instance_serial() const noexcept { return instance_serial_; }

  // 0: number of groups, dismissed ones included.
  virtual uint64_t group_count() const noexcept = 0;
  // 1: one group-window record: rows start .. start+count of the last group_view's order (all
  // groups in review order before the first).
  virtual std::vector<uint8_t> group_window(uint64_t start, uint32_t count) const noexcept = 0;
  // 2: sets the order and filters of the group list; answers the visible count and the new
  // view revision.
  virtual GroupViewResultDto group_view(const GroupViewDto& view) const noexcept = 0;
  // 3
  virtual CommandResult<GroupDetailDto> group_detail(uint64_t group_id) const noexcept = 0;
  // 4: a hand mark (none clears it); answers the whole group afterwards.
  virtual CommandResult<GroupDetailDto> set_member_mark(
      uint64_t group_id, uint64_t item_id, std::optional<Mark> mark) const noexcept = 0;
  // 5
  virtual DecisionSummary decision_summary() const noexcept = 0;
  // 6
  virtual ReviewIdentity review_identity() const noexcept = 0;
  // 7
  virtual ReportAccounting report_accounting() const noexcept = 0;
  // 8: the scan's count of files skipped as invalid.
  virtual uint64_t skipped_invalid_count() const noexcept = 0;
  // 9: the canonical library folder the review is bound to, or none.
  virtual std::optional<std::string> library_root() const noexcept = 0;
  // 10: byte verification of one group; answers the group afterwards.
  virtual CommandResult<GroupDetailDto> promote_group(uint64_t group_id) const noexcept = 0;
  // 11: every promotable group in order; the first refusal ends it.
  virtual CommandResult<PromoteAllSummary> promote_all() const noexcept = 0;
  // 12: none when no member has the id or the member has no stable file id.
  virtual std::optional<ThumbSource> thumb_source(uint64_t item_id) const noexcept = 0;
  // 13: read without a lock.
  virtual uint64_t review_revision() const noexcept = 0;
  // 14
  virtual std::vector<FolderRollupRowDto> folder_rollup() const noexcept = 0;
  // 15
  virtual RemovalsViewDto removals_view(uint64_t start, uint32_t count,
                                        RemovalsSortKey sort) const noexcept = 0;
  // 16: the plan over every marked group; any refusal refuses the whole plan.
  virtual CommandResult<std::vector<mutate::PlanGroup>> build_full_plan() const noexcept = 0;
  // 17: the plan over the groups that pass, with the ledger of those left out.
  virtual CommandResult<ExecutableSubset> build_executable_subset() const noexcept = 0;
  // 18, 19
  virtual CommandResult<MarkChangeDto> undo_mark() const noexcept = 0;
  virtual CommandResult<MarkChangeDto> redo_mark() const noexcept = 0;
  // 20: empties the undo and redo history and changes nothing else, not even the revision.
  virtual void clear_mark_history() const noexcept = 0;
  // 21, 22: the group's detail, and why the change could not be saved when it could not (it then
  // lasts for this session only).
  virtual CommandResult<DismissalChangeDto> dismiss_group(uint64_t group_id) const noexcept = 0;
  virtual CommandResult<DismissalChangeDto> undismiss_group(uint64_t group_id) const noexcept = 0;
  // 23
  virtual DismissalSummaryDto dismissal_summary() const noexcept = 0;
  // 24
  virtual CommandResult<GroupDetailDto> pin_member(uint64_t group_id, uint64_t item_id,
                                                   bool pinned) const noexcept = 0;
  // 25: never refuses; a dry run changes nothing.
  virtual BulkRuleSummary apply_bulk_rule(const BulkRuleDto& rule) const noexcept = 0;
  // 26
  virtual BulkRuleSummary clear_rule_marks() const noexcept = 0;
  // 27: `library_root` is the selected library as the command layer knows it.
  virtual CommandResult<FolderRoleDto> add_folder_role(std::string_view library_root,
                                                       std::string_view folder_path,
                                                       FolderRole role) const noexcept = 0;
  // 28
  virtual CommandResult<void> remove_folder_role(uint64_t role_id) const noexcept = 0;
  // 29
  virtual std::vector<FolderRoleRowDto> list_folder_roles() const noexcept = 0;
  // 30
  virtual CommandResult<void> set_preferred_rank(uint64_t role_id,
                                                 uint32_t rank) const noexcept = 0;
  // 31
  virtual SeriesListDto list_series() const noexcept = 0;
  // 32: clamps and stores the parameters, then answers the series list.
  virtual SeriesListDto set_series_params(int64_t window_ns, uint32_t min_size) const noexcept = 0;
  // 33, 34
  virtual CommandResult<void> set_series_collapsed(std::string_view series_key,
                                                   bool collapsed) const noexcept = 0;
  virtual CommandResult<void> set_series_lead(std::string_view series_key,
                                              uint64_t item_id) const noexcept = 0;
  // 35: the folders the scan could not read, whose photos are in no group.
  virtual pipeline::UnreadableFolders unreadable_folders() const noexcept = 0;

 protected:
  ReviewBackend() noexcept;

 private:
  uint64_t instance_serial_;
};

using SharedReviewBackend = std::shared_ptr<const ReviewBackend>;

}  // namespace quendry::backends
