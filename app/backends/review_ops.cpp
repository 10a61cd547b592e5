// The shared review operations: one review-model call each under the parts they need.
#include "app/backends/review_ops.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/review/member_dto.h"
#include "app/review/removals.h"
#include "app/review/store/dismissal_file.h"

namespace quendry::backends {
namespace {

namespace ce = command_error;
using review::GroupRow;
using review::ReviewMember;

// Reached only when an operation asks for a part its lock_parts call did not fill, or a back end
// holds more mutexes than the lock table has slots; the process stops instead of touching
// unguarded state.
[[noreturn]] void missing_part(const char* part) {
  std::fprintf(stderr, "fatal: a review operation reached the %s without locking it\n", part);
  std::abort();
}

// Turns a null part pointer into a fatal stop, so every accessor below either returns a locked
// part or never returns.
template <class T>
T& require(T* p, const char* part) {
  if (p == nullptr) missing_part(part);
  return *p;
}

}  // namespace

// The part pointers are copied and the locks moved; zeroing the source's count leaves its
// destructor nothing to release, so each mutex is unlocked exactly once.
LockedReview::LockedReview(LockedReview&& other) noexcept
    : parts(other.parts), locks_(std::move(other.locks_)), held_(other.held_) {
  other.held_ = 0;
}

// Walks back from the last lock taken to the first, so the mutexes are released in the reverse of
// the back end's fixed order; a slot that no longer owns its mutex is skipped.
LockedReview::~LockedReview() {
  while (held_ > 0) {
    auto& lock = locks_[--held_];
    if (lock.owns_lock()) lock.unlock();
  }
}

// The unique_lock locks `m` as it is built, so the call order of hold() is the lock order; the
// table has one slot per ReviewPart (7), and an eighth mutex stops the program rather than writing
// past the array.
void LockedReview::hold(std::mutex& m) {
  if (held_ == locks_.size()) missing_part("lock table");
  locks_[held_++] = std::unique_lock<std::mutex>(m);
}

// Each accessor below goes through require(), so reaching a part the operation did not list in
// lock_parts aborts instead of reading it unlocked.
std::vector<GroupRow>& LockedReview::groups() const {
  return require(parts.groups, "groups");
}
const review::FolderTable& LockedReview::folder_table() const {
  return require(parts.folder_table, "folder table");
}
std::optional<std::vector<uint64_t>>& LockedReview::view() const {
  return require(parts.view, "group view");
}
review::MarkHistory& LockedReview::history() const {
  return require(parts.history, "mark history");
}
review::DismissalStore& LockedReview::dismissals() const {
  return require(parts.dismissals, "dismissal store");
}
review::FolderRoleTable& LockedReview::roles() const {
  return require(parts.roles, "folder roles");
}
review::SeriesParams& LockedReview::series_params() const {
  return require(parts.series_params, "series parameters");
}
review::SeriesStateStore& LockedReview::series_store() const {
  return require(parts.series_store, "series state");
}

// A clock set before 1970 gives a negative count, which is answered as 0 rather than wrapped into
// a huge unsigned value.
uint64_t unix_now_seconds() noexcept {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

// totals_mutex_ is held only while `f` runs and its result is returned by value, so no reference
// into the totals escapes the lock.
template <class F>
auto ReviewOpsBackend::with_totals(F f) const noexcept {
  std::lock_guard lock(totals_mutex_);
  return f(totals_);
}

// Every cached summary is dropped before the revision rises, so a reader who sees the new revision
// can only get totals recomputed from the changed review.
void ReviewOpsBackend::raise_review_revision() const noexcept {
  with_totals([](review::ReviewTotals& totals) { totals.invalidate_all(); });
  count_review_change();
}

// The acq_rel increment pairs with the acquire load in review_revision(): a thread that reads the
// new value also sees the writes made before it.
void ReviewOpsBackend::count_review_change() const noexcept {
  review_revision_.fetch_add(1, std::memory_order_acq_rel);
}

// The group's index is its offset in the vector (a row at groups.data() + 3 is index 3); if the id
// is not found, all totals are dropped instead of guessing which row changed.
void ReviewOpsBackend::group_changed(const LockedReview& locked, uint64_t group_id) const noexcept {
  const auto& groups = locked.groups();
  const GroupRow* g = review::find_group(groups, group_id);
  with_totals([&](review::ReviewTotals& totals) {
    if (g == nullptr)
      totals.invalidate_all();
    else
      totals.group_changed(groups, static_cast<size_t>(g - groups.data()), locked.roles());
  });
}

// The returned function captures `this` and calls snapshot_of, so it is handed only to
// review-model calls made while Groups is held.
review::SnapshotSource ReviewOpsBackend::snapshot_source() const {
  return [this](const ReviewMember& m) { return snapshot_of(m); };
}

// One entry per member in member order; a member without a fingerprint leaves an empty slot rather
// than shifting the ones after it.
std::vector<std::optional<review::MemberFingerprint>> ReviewOpsBackend::member_fingerprints(
    const GroupRow& group) const {
  std::vector<std::optional<review::MemberFingerprint>> out;
  out.reserve(group.members.size());
  for (const ReviewMember& m : group.members) out.push_back(fingerprint_of(m));
  return out;
}

using Part = ReviewPart;

uint64_t ReviewOpsBackend::group_count() const noexcept {
  auto locked = lock_parts({Part::Groups});
  return locked.groups().size();
}

std::vector<uint8_t> ReviewOpsBackend::group_window(uint64_t start, uint32_t count) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::View});
  return review::write_group_window(locked.groups(), locked.folder_table(), locked.view(), start,
                                    count);
}

// The computed order replaces the stored view under the View lock, so the next group_window pages
// through it; the view revision rises on every call, the first answering 1, while the review
// revision is left alone.
GroupViewResultDto ReviewOpsBackend::group_view(const GroupViewDto& view) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::View});
  auto order = review::group_view_impl(locked.groups(), locked.folder_table(), view);
  const uint64_t visible = order.size();
  locked.view() = std::move(order);
  const uint64_t revision = view_revision_.fetch_add(1, std::memory_order_acq_rel) + 1;
  return {visible, revision};
}

CommandResult<GroupDetailDto> ReviewOpsBackend::group_detail(uint64_t group_id) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::Roles});
  const GroupRow* g = review::find_group(locked.groups(), group_id);
  if (g == nullptr) return err(ce::GroupNotFound{group_id});
  return review::group_detail_of(locked.roles(), *g);
}

CommandResult<GroupDetailDto> ReviewOpsBackend::set_member_mark(
    uint64_t group_id, uint64_t item_id, std::optional<Mark> mark) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::History, Part::Roles, Part::SeriesParams});
  auto answer = review::set_member_mark_impl(locked.groups(), locked.roles(), locked.history(),
                                             group_id, item_id, mark, locked.series_params());
  // A refused mark returns before any counter or total is touched, matching the rule that a
  // refusal raises nothing.
  if (!answer) return answer;
  // Totals for the group are refreshed before the revision rises, and both happen while the part
  // locks are still held.
  group_changed(locked, group_id);
  count_review_change();
  return answer;
}

DecisionSummary ReviewOpsBackend::decision_summary() const noexcept {
  // Read before lock_parts, so the back end's own implementation runs with no part lock held by
  // this operation.
  const uint64_t skipped = skipped_invalid_count();
  auto locked = lock_parts({Part::Groups});
  return with_totals([&](review::ReviewTotals& totals) {
    return totals.decision_summary(locked.groups(), skipped);
  });
}

ReviewIdentity ReviewOpsBackend::review_identity() const noexcept {
  // The scan fields come from the back end; the review revision is read lock-free and only the
  // role revision needs the Roles lock.
  ReviewIdentity identity = scan_identity();
  auto locked = lock_parts({Part::Roles});
  identity.review_revision = review_revision();
  identity.role_revision = locked.roles().role_revision;
  return identity;
}

ReportAccounting ReviewOpsBackend::report_accounting() const noexcept {
  const uint64_t skipped = skipped_invalid_count();
  auto locked = lock_parts({Part::Groups, Part::Roles});
  return with_totals([&](review::ReviewTotals& totals) {
    return totals.report_accounting(locked.groups(), locked.roles(), skipped);
  });
}

uint64_t ReviewOpsBackend::review_revision() const noexcept {
  return review_revision_.load(std::memory_order_acquire);
}

std::vector<FolderRollupRowDto> ReviewOpsBackend::folder_rollup() const noexcept {
  auto locked = lock_parts({Part::Groups});
  return review::folder_rollup_impl(locked.groups(), locked.folder_table());
}

RemovalsViewDto ReviewOpsBackend::removals_view(uint64_t start, uint32_t count,
                                                RemovalsSortKey sort) const noexcept {
  auto locked = lock_parts({Part::Groups});
  return review::removals_view_impl(locked.groups(), start, count, sort);
}

// The changed group is known only from the answer, since undo picks the group from the history
// rather than from the caller.
CommandResult<MarkChangeDto> ReviewOpsBackend::undo_mark() const noexcept {
  auto locked = lock_parts({Part::Groups, Part::History, Part::Roles, Part::SeriesParams});
  auto answer = review::undo_mark_impl(locked.groups(), locked.roles(), locked.history(),
                                       locked.series_params());
  if (!answer) return answer;
  group_changed(locked, answer->group_id);
  count_review_change();
  return answer;
}

CommandResult<MarkChangeDto> ReviewOpsBackend::redo_mark() const noexcept {
  auto locked = lock_parts({Part::Groups, Part::History, Part::Roles, Part::SeriesParams});
  auto answer = review::redo_mark_impl(locked.groups(), locked.roles(), locked.history(),
                                       locked.series_params());
  if (!answer) return answer;
  group_changed(locked, answer->group_id);
  count_review_change();
  return answer;
}

// Only the history is touched: no totals are dropped and the review revision does not rise.
void ReviewOpsBackend::clear_mark_history() const noexcept {
  auto locked = lock_parts({Part::History});
  locked.history().clear();
}

// Dismissing and undismissing record the sorted fingerprints of the members that have one; the
// record is complete only when every member has one.
template <class Impl>
CommandResult<DismissalChangeDto> ReviewOpsBackend::change_dismissal(uint64_t group_id,
                                                                     Impl impl) const noexcept {
  // Roles is locked as well because group_changed passes the role table to the totals.
  auto locked = lock_parts({Part::Groups, Part::Dismissals, Part::Roles});
  const GroupRow* g = review::find_group(locked.groups(), group_id);
  if (g == nullptr) return err(ce::GroupNotFound{group_id});
  // Fingerprints are gathered while Groups is held, as fingerprint_of requires, and before the
  // dismissal change runs.
  const review::FingerprintList fingerprints =
      review::present_fingerprints(member_fingerprints(*g));
  auto answer = impl(locked, fingerprints);
  if (!answer) return answer;
  group_changed(locked, group_id);
  // Beyond the group's own totals, the dismissal records changed, so the totals built from those
  // records are dropped too.
  with_totals([](review::ReviewTotals& totals) { totals.invalidate_records(); });
  count_review_change();
  return answer;
}

CommandResult<DismissalChangeDto> ReviewOpsBackend::dismiss_group(
    uint64_t group_id) const noexcept {
  // The clock is read before any lock is taken, and the same timestamp is passed into the
  // dismissal record.
  const uint64_t now = unix_now_seconds();
  return change_dismissal(
      group_id, [&](LockedReview& locked, const review::FingerprintList& fingerprints) {
        return review::dismiss_group_impl(locked.groups(), group_id, fingerprints, pipeline_id(),
                                          locked.dismissals(), locked.roles(), now);
      });
}

CommandResult<DismissalChangeDto> ReviewOpsBackend::undismiss_group(
    uint64_t group_id) const noexcept {
  return change_dismissal(
      group_id, [&](LockedReview& locked, const review::FingerprintList& fingerprints) {
        return review::undismiss_group_impl(locked.groups(), group_id, fingerprints, pipeline_id(),
                                            locked.dismissals(), locked.roles());
      });
}

DismissalSummaryDto ReviewOpsBackend::dismissal_summary() const noexcept {
  auto locked = lock_parts({Part::Groups, Part::Dismissals});
  const auto fingerprints_of = [this](const GroupRow& g) {
    return review::group_fingerprints(member_fingerprints(g));
  };
  DismissalSummaryDto summary = with_totals([&](review::ReviewTotals& totals) {
    return totals.dismissal_summary(locked.groups(), fingerprints_of, locked.dismissals().records,
                                    pipeline_id());
  });
  // The unsaved flag is copied from the store after the totals are read, still under the
  // Dismissals lock.
  summary.unsaved = locked.dismissals().unsaved;
  return summary;
}

CommandResult<GroupDetailDto> ReviewOpsBackend::pin_member(uint64_t group_id, uint64_t item_id,
                                                           bool pinned) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::Roles});
  auto answer = review::pin_member_impl(locked.groups(), locked.roles(), group_id, item_id, pinned);
  if (!answer) return answer;
  group_changed(locked, group_id);
  count_review_change();
  return answer;
}

BulkRuleSummary ReviewOpsBackend::apply_bulk_rule(const BulkRuleDto& rule) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::History, Part::Roles, Part::SeriesParams});
  BulkRuleSummary summary = review::apply_bulk_rule_impl(
      locked.groups(), locked.roles(), locked.history(), rule, locked.series_params());
  // A dry run returns the summary with the totals and revision untouched, although it held the
  // same locks as a real run.
  if (rule.dry_run) return summary;
  with_totals([](review::ReviewTotals& totals) { totals.invalidate_marks(); });
  count_review_change();
  return summary;
}

BulkRuleSummary ReviewOpsBackend::clear_rule_marks() const noexcept {
  auto locked = lock_parts({Part::Groups, Part::History});
  BulkRuleSummary summary = review::clear_rule_marks_impl(locked.groups(), locked.history());
  // Unlike apply_bulk_rule, there is no early return: the marks totals are dropped and the change
  // counted whatever the summary reports.
  with_totals([](review::ReviewTotals& totals) { totals.invalidate_marks(); });
  count_review_change();
  return summary;
}

CommandResult<FolderRoleDto> ReviewOpsBackend::add_folder_role(std::string_view library_root,
                                                               std::string_view folder_path,
                                                               FolderRole role) const noexcept {
  auto locked = lock_parts({Part::Groups, Part::Roles});
  auto answer = review::add_folder_role_impl(locked.roles(), locked.groups(), library_root,
                                             folder_path, role);
  if (!answer) return answer;
  // The undo history is left alone on purpose: undoing a mark cleared here meets StaleUndo.
  uint64_t cleared = 0;
  // Only a Protected role clears removal marks, and it does so under the same locks as the role's
  // insertion, so no reader sees the role without the clears.
  if (role == FolderRole::Protected) {
    cleared = review::clear_protected_removals(locked.groups(), locked.roles());
    if (cleared > 0) report_protected_clears(cleared);
  }
  // The role totals are always dropped; the mark totals only when at least one mark was cleared,
  // e.g. 0 cleared leaves them cached.
  with_totals([cleared](review::ReviewTotals& totals) {
    totals.invalidate_roles();
    if (cleared > 0) totals.invalidate_marks();
  });
  count_review_change();
  return answer;
}

// Only Roles is locked, and the per-group totals are not touched; dropping the role totals is what
// lets summaries see the removed role.
CommandResult<void> ReviewOpsBackend::remove_folder_role(uint64_t role_id) const noexcept {
  auto locked = lock_parts({Part::Roles});
  auto answer = review::remove_folder_role_impl(locked.roles(), role_id);
  if (!answer) return answer;
  with_totals([](review::ReviewTotals& totals) { totals.invalidate_roles(); });
  count_review_change();
  return answer;
}

std::vector<FolderRoleRowDto> ReviewOpsBackend::list_folder_roles() const noexcept {
  auto locked = lock_parts({Part::Groups, Part::Roles});
  return review::list_folder_roles_impl(locked.roles(), locked.groups());
}

CommandResult<void> ReviewOpsBackend::set_preferred_rank(uint64_t role_id,
                                                         uint32_t rank) const noexcept {
  // A rank change drops the role totals when it succeeds, but it is not counted as a review
  // change.
  auto locked = lock_parts({Part::Roles});
  auto answer = review::set_preferred_rank_impl(locked.roles(), role_id, rank);
  // Which of two nested roles governs a member may follow the ranks.
  if (answer) with_totals([](review::ReviewTotals& totals) { totals.invalidate_roles(); });
  return answer;
}

// All four parts are locked because listing reads groups, roles, the series state and the stored
// parameters together.
SeriesListDto ReviewOpsBackend::list_series() const noexcept {
  auto locked = lock_parts({Part::Groups, Part::Roles, Part::SeriesParams, Part::SeriesState});
  return review::list_series_impl(locked.groups(), locked.roles(), locked.series_store(),
                                  locked.series_params(), pipeline_id(), snapshot_source());
}

SeriesListDto ReviewOpsBackend::set_series_params(int64_t window_ns,
                                                  uint32_t min_size) const noexcept {
  {
    auto locked = lock_parts({Part::SeriesParams});
    // The clamped result is stored, not the raw arguments, so later listings use the bounded
    // values.
    locked.series_params() =
        review::clamp_series_params(static_cast<uint64_t>(window_ns), min_size);
    // Counted while SeriesParams is still locked; no totals are dropped because none are built
    // from these parameters.
    count_review_change();
  }
  // Listed after the lock is released: a change by another thread in between shows here.
  return list_series();
}

CommandResult<void> ReviewOpsBackend::set_series_collapsed(std::string_view series_key,
                                                           bool collapsed) const noexcept {
  // The timestamp is taken before locking; neither the collapse state nor the lead change raises
  // the review revision.
  const uint64_t now = unix_now_seconds();
  auto locked = lock_parts({Part::Groups, Part::SeriesParams, Part::SeriesState});
  return review::set_series_collapsed_impl(locked.groups(), locked.series_store(),
                                           locked.series_params(), pipeline_id(), snapshot_source(),
                                           series_key, collapsed, now);
}

CommandResult<void> ReviewOpsBackend::set_series_lead(std::string_view series_key,
                                                      uint64_t item_id) const noexcept {
  const uint64_t now = unix_now_seconds();
  auto locked = lock_parts({Part::Groups, Part::SeriesParams, Part::SeriesState});
  return review::set_series_lead_impl(locked.groups(), locked.series_store(),
                                      locked.series_params(), pipeline_id(), snapshot_source(),
                                      series_key, item_id, now);
}

}  // namespace quendry::backends
