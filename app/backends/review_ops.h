// The review operations both back ends share, written once over the review model and
// parameterised by how a back end reaches and locks the parts of its review.
//
// How a back end plugs in: derive from ReviewOpsBackend and
//   - implement lock_parts(): take the locks that guard the requested parts, in the back end's
//     one fixed order, and point the LockedReview at those parts (hold() each mutex, then fill
//     `parts`). The engine keeps Groups, View, Roles and SeriesParams behind one state lock; the
//     demo back end gives every part its own mutex, locked in ReviewPart order;
//   - implement the hooks: pipeline_id(), scan_identity(), fingerprint_of() and snapshot_of()
//     (called only while Groups is held), and report_protected_clears();
//   - implement the operations that differ per back end: skipped_invalid_count,
//     unreadable_folders, library_root, thumb_source, promote_group, promote_all,
//     build_full_plan, build_executable_subset.
// Every other operation is answered here and behaves identically for both back ends: the same
// review-model call, the same refusals, the same counters.
//
// Counters are raised before the locks are released, so no thread can see a finished change
// while review_revision still answers the old value. A refusal raises nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/backends/review_backend.h"
#include "app/review/bulk_rules.h"
#include "app/review/dismiss.h"
#include "app/review/folder_roles.h"
#include "app/review/group_view.h"
#include "app/review/marks.h"
#include "app/review/model.h"
#include "app/review/review_totals.h"
#include "app/review/series.h"
#include "app/review/series_view.h"
#include "app/review/store/dismissal_file.h"

namespace quendry::backends {

// One part of a review's state. The order is the demo back end's lock order.
enum class ReviewPart : uint8_t {
  Groups,  // the groups and, with them, the folder table built from them
  View,    // the order and filter of the last group_view
  History,
  Dismissals,
  Roles,
  SeriesParams,
  SeriesState,
};
inline constexpr size_t kReviewPartCount = 7;

class ReviewParts {
 public:
  constexpr ReviewParts(std::initializer_list<ReviewPart> parts) {
    for (ReviewPart p : parts) bits_ = static_cast<uint8_t>(bits_ | bit(p));
  }
  constexpr bool has(ReviewPart p) const { return (bits_ & bit(p)) != 0; }
  constexpr bool any_of(ReviewParts other) const { return (bits_ & other.bits_) != 0; }

 private:
  static constexpr uint8_t bit(ReviewPart p) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(p));
  }
  uint8_t bits_ = 0;
};

// Where a back end keeps each part; null for a part that was not asked for.
struct ReviewPartRefs {
  std::vector<review::GroupRow>* groups = nullptr;
  const review::FolderTable* folder_table = nullptr;  // with groups
  std::optional<std::vector<uint64_t>>* view = nullptr;
  review::MarkHistory* history = nullptr;
  review::DismissalStore* dismissals = nullptr;
  review::FolderRoleTable* roles = nullptr;
  review::SeriesParams* series_params = nullptr;
  review::SeriesStateStore* series_store = nullptr;
};

// The parts one operation asked for, held under their locks until this goes away; the locks are
// released in the reverse order of taking. Reaching a part that was not asked for is a broken
// invariant and stops the program.
class LockedReview {
 public:
  LockedReview() = default;
  LockedReview(LockedReview&& other) noexcept;
  LockedReview& operator=(LockedReview&&) = delete;
  LockedReview(const LockedReview&) = delete;
  LockedReview& operator=(const LockedReview&) = delete;
  ~LockedReview();

  // For back ends: takes `m` now, after every mutex held so far.
  void hold(std::mutex& m);
  ReviewPartRefs parts;

  std::vector<review::GroupRow>& groups() const;
  const review::FolderTable& folder_table() const;
  std::optional<std::vector<uint64_t>>& view() const;
  review::MarkHistory& history() const;
  review::DismissalStore& dismissals() const;
  review::FolderRoleTable& roles() const;
  review::SeriesParams& series_params() const;
  review::SeriesStateStore& series_store() const;

 private:
  std::array<std::unique_lock<std::mutex>, kReviewPartCount> locks_;
  size_t held_ = 0;
};

// Seconds since 1970 now; 0 when the clock reads earlier.
uint64_t unix_now_seconds() noexcept;

class ReviewOpsBackend : public ReviewBackend {
 public:
  uint64_t group_count() const noexcept override;
  std::vector<uint8_t> group_window(uint64_t start, uint32_t count) const noexcept override;
  GroupViewResultDto group_view(const GroupViewDto& view) const noexcept override;
  CommandResult<GroupDetailDto> group_detail(uint64_t group_id) const noexcept override;
  CommandResult<GroupDetailDto> set_member_mark(uint64_t group_id, uint64_t item_id,
                                                std::optional<Mark> mark) const noexcept override;
  DecisionSummary decision_summary() const noexcept override;
  ReviewIdentity review_identity() const noexcept override;
  ReportAccounting report_accounting() const noexcept override;
  uint64_t review_revision() const noexcept override;
  std::vector<FolderRollupRowDto> folder_rollup() const noexcept override;
  RemovalsViewDto removals_view(uint64_t start, uint32_t count,
                                RemovalsSortKey sort) const noexcept override;
  CommandResult<MarkChangeDto> undo_mark() const noexcept override;
  CommandResult<MarkChangeDto> redo_mark() const noexcept override;
  void clear_mark_history() const noexcept override;
  CommandResult<DismissalChangeDto> dismiss_group(uint64_t group_id) const noexcept override;
  CommandResult<DismissalChangeDto> undismiss_group(uint64_t group_id) const noexcept override;
  DismissalSummaryDto dismissal_summary() const noexcept override;
  CommandResult<GroupDetailDto> pin_member(uint64_t group_id, uint64_t item_id,
                                           bool pinned) const noexcept override;
  BulkRuleSummary apply_bulk_rule(const BulkRuleDto& rule) const noexcept override;
  BulkRuleSummary clear_rule_marks() const noexcept override;
  CommandResult<FolderRoleDto> add_folder_role(std::string_view library_root,
                                               std::string_view folder_path,
                                               FolderRole role) const noexcept override;
  CommandResult<void> remove_folder_role(uint64_t role_id) const noexcept override;
  std::vector<FolderRoleRowDto> list_folder_roles() const noexcept override;
  CommandResult<void> set_preferred_rank(uint64_t role_id, uint32_t rank) const noexcept override;
  SeriesListDto list_series() const noexcept override;
  SeriesListDto set_series_params(int64_t window_ns, uint32_t min_size) const noexcept override;
  CommandResult<void> set_series_collapsed(std::string_view series_key,
                                           bool collapsed) const noexcept override;
  CommandResult<void> set_series_lead(std::string_view series_key,
                                      uint64_t item_id) const noexcept override;

 protected:
  // Takes the locks of `parts` in the back end's fixed order and points at those parts.
  virtual LockedReview lock_parts(ReviewParts parts) const noexcept = 0;
  virtual std::string_view pipeline_id() const noexcept = 0;
  // scan_id, epoch, incarnation and pipeline_id; the two counters are filled in here.
  virtual ReviewIdentity scan_identity() const noexcept = 0;
  // A member's dismissal fingerprint and series snapshot identity. Called only while Groups is
  // held, so a back end may read state that lives behind the same lock.
  virtual std::optional<review::MemberFingerprint> fingerprint_of(
      const review::ReviewMember& member) const noexcept = 0;
  virtual review::SnapshotIdentity snapshot_of(
      const review::ReviewMember& member) const noexcept = 0;
  // A Protected role just cleared `cleared` (> 0) removal marks.
  virtual void report_protected_clears(uint64_t cleared) const noexcept = 0;

  // For the back end's own changes (binding, promotion); call it before releasing the lock
  // under which the change was made. The summaries are recomputed at their next read.
  void raise_review_revision() const noexcept;

 private:
  review::SnapshotSource snapshot_source() const;
  std::vector<std::optional<review::MemberFingerprint>> member_fingerprints(
      const review::GroupRow& group) const;
  template <class Impl>
  CommandResult<DismissalChangeDto> change_dismissal(uint64_t group_id, Impl impl) const noexcept;
  // Counts a change the running totals were already told about.
  void count_review_change() const noexcept;
  // The marks, pins or dismissal of one group changed; Groups and Roles are held.
  void group_changed(const LockedReview& locked, uint64_t group_id) const noexcept;
  // Runs `f` on the running totals under their lock.
  template <class F>
  auto with_totals(F f) const noexcept;

  mutable std::atomic<uint64_t> review_revision_{0};
  mutable std::atomic<uint64_t> view_revision_{0};
  // Guards totals_. Taken last, after every part lock, and released before anything else is
  // locked; whoever changes or reads a part the totals depend on holds that part's lock too.
  mutable std::mutex totals_mutex_;
  mutable review::ReviewTotals totals_;
};

}  // namespace quendry::backends
