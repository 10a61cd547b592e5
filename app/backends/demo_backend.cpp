// The demo back end: its construction, its locks and its hooks into the shared review
// operations, and the answers that differ from a scanned library's.
#include "app/backends/demo_backend.h"

#include <utility>

#include "app/backends/demo_library.h"
#include "app/review/series.h"
#include "app/review/store/dismissal_file.h"

namespace quendry::backends {
namespace {

namespace ce = command_error;

// Builds the fixed demo groups, then re-applies the stored records over fingerprint lists made
// only for the groups a record's first fingerprint could name. It takes the store by reference
// because the constructor reads it here before moving it into dismissals_.
std::vector<review::GroupRow> generated_with_dismissals(const review::DismissalStore& store) {
  std::vector<review::GroupRow> groups = generate_demo_groups();
  review::apply_dismissals(groups, demo_fingerprint_lists_for(groups, store.records), store.records,
                           kDemoPipelineId);
  return groups;
}

}  // namespace

// Members initialize in declaration order, not list order. groups_ comes before folder_table_ and
// dismissals_, so the groups are generated from `dismissals` before it is moved from. The folder
// table is then built from groups that already carry their dismissals.
DemoBackend::DemoBackend(review::DismissalStore dismissals)
    : groups_(generated_with_dismissals(dismissals)),
      folder_table_(review::build_folder_table(groups_)),
      dismissals_(std::move(dismissals)),
      roles_(review::demo_folder_role_table()) {}

std::shared_ptr<DemoBackend> build_demo_backend(review::DismissalStore dismissals) {
  return std::make_shared<DemoBackend>(std::move(dismissals));
}

// Each requested part is checked in ReviewPart order and only its own mutex is taken, so an empty
// request holds nothing and fills no pointer. The Groups part hands out both groups_ and
// folder_table_ under the one mutex.
LockedReview DemoBackend::lock_parts(ReviewParts parts) const noexcept {
  using P = ReviewPart;
  LockedReview locked;
  if (parts.has(P::Groups)) {
    locked.hold(groups_mutex_);
    locked.parts.groups = &groups_;
    locked.parts.folder_table = &folder_table_;
  }
  if (parts.has(P::View)) {
    locked.hold(view_mutex_);
    locked.parts.view = &current_view_;
  }
  if (parts.has(P::History)) {
    locked.hold(history_mutex_);
    locked.parts.history = &history_;
  }
  if (parts.has(P::Dismissals)) {
    locked.hold(dismissals_mutex_);
    locked.parts.dismissals = &dismissals_;
  }
  if (parts.has(P::Roles)) {
    locked.hold(roles_mutex_);
    locked.parts.roles = &roles_;
  }
  if (parts.has(P::SeriesParams)) {
    locked.hold(series_params_mutex_);
    locked.parts.series_params = &series_params_;
  }
  if (parts.has(P::SeriesState)) {
    locked.hold(series_state_mutex_);
    locked.parts.series_store = &series_store_;
  }
  return locked;
}

std::string_view DemoBackend::pipeline_id() const noexcept {
  return kDemoPipelineId;
}

// A constant identity: every demo review reports the same scan id, incarnation and pipeline id,
// with epoch 0.
ReviewIdentity DemoBackend::scan_identity() const noexcept {
  ReviewIdentity id;
  id.scan_id = kDemoScanId;
  id.epoch = 0;
  id.incarnation = kDemoIncarnation;
  id.pipeline_id = kDemoPipelineId;
  return id;
}

std::optional<review::MemberFingerprint> DemoBackend::fingerprint_of(
    const review::ReviewMember& member) const noexcept {
  return review::demo_fingerprint_of(member);
}

review::SnapshotIdentity DemoBackend::snapshot_of(
    const review::ReviewMember& member) const noexcept {
  return review::demo_snapshot_of(member);
}

void DemoBackend::report_protected_clears(uint64_t) const noexcept {}

// With no scanned files behind the demo, it reports no skipped files, no unreadable folders and no
// library root.
uint64_t DemoBackend::skipped_invalid_count() const noexcept {
  return 0;
}

pipeline::UnreadableFolders DemoBackend::unreadable_folders() const noexcept {
  return {};
}

std::optional<std::string> DemoBackend::library_root() const noexcept {
  return std::nullopt;
}

// Only a dismissed group gets its own refusal; every other id, one of no group included, is
// told that the demo cannot promote.
CommandResult<GroupDetailDto> DemoBackend::promote_group(uint64_t group_id) const noexcept {
  {
    // Only the groups lock is taken, and only for the check. It is released when the block ends,
    // so the NotImplemented refusal is built with no lock held.
    auto locked = lock_parts({ReviewPart::Groups});
    const review::GroupRow* g = review::find_group(locked.groups(), group_id);
    if (g != nullptr && g->dismissed)
      return err(ce::GroupDismissed{group_id, std::string(kDemoGroupDismissed)});
  }
  return err(ce::NotImplemented{"promote_group", std::string(kDemoPromotionRefused)});
}

CommandResult<PromoteAllSummary> DemoBackend::promote_all() const noexcept {
  return err(ce::NotImplemented{"promote_all", std::string(kDemoPromotionRefused)});
}

// Demo paths are texts with no files behind them, so no item has a thumbnail source.
std::optional<ThumbSource> DemoBackend::thumb_source(uint64_t) const noexcept {
  return std::nullopt;
}

// Both plan builders refuse with the same PlanRefused text, whatever the marks are.
CommandResult<std::vector<mutate::PlanGroup>> DemoBackend::build_full_plan() const noexcept {
  return err(ce::PlanRefused{std::string(kDemoPlanRefused)});
}

CommandResult<ExecutableSubset> DemoBackend::build_executable_subset() const noexcept {
  return err(ce::PlanRefused{std::string(kDemoPlanRefused)});
}

}  // namespace quendry::backends
