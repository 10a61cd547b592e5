// DemoBackend: the review of a demo library ("mock://…"), generated rather than scanned. Every
// review operation is the shared one; promotion, plans, the library folder and thumbnails are
// refused or answer none, since the demo has no files behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/backends/review_ops.h"
#include "app/review/dismiss.h"
#include "app/review/folder_roles.h"
#include "app/review/group_view.h"
#include "app/review/marks.h"
#include "app/review/model.h"
#include "app/review/series_view.h"
#include "app/review/store/dismissal_file.h"

namespace quendry::backends {

inline constexpr std::string_view kDemoScanId = "mock-scan";
inline constexpr std::string_view kDemoIncarnation = "mock-incarnation";
inline constexpr std::string_view kDemoPromotionRefused =
    "demo mode: the demo library pre-grades contract tiers; promotion requires a real "
    "(non-mock://) library scan";
inline constexpr std::string_view kDemoGroupDismissed =
    "group is dismissed: promotion refuses it until it is undismissed";
inline constexpr std::string_view kDemoPlanRefused =
    "demo mode: the demo library has no verification evidence and cannot build an execution "
    "plan; select a real library";

// Each part of the state has a mutex of its own. An operation takes the ones it needs in the
// order the members are declared below (the ReviewPart order) and releases them in reverse, so
// two operations can never wait on each other. Code under these locks does not throw (every
// operation is noexcept): an exception halfway through a change ends the process.
class DemoBackend final : public ReviewOpsBackend {
 public:
  // Generates the library and re-applies the dismissals of `dismissals` (loaded by the caller
  // from the demo root's dismissal file, which dismissing later writes). Reads no file.
  explicit DemoBackend(review::DismissalStore dismissals);

  uint64_t skipped_invalid_count() const noexcept override;
  pipeline::UnreadableFolders unreadable_folders() const noexcept override;
  std::optional<std::string> library_root() const noexcept override;
  CommandResult<GroupDetailDto> promote_group(uint64_t group_id) const noexcept override;
  CommandResult<PromoteAllSummary> promote_all() const noexcept override;
  std::optional<ThumbSource> thumb_source(uint64_t item_id) const noexcept override;
  CommandResult<std::vector<mutate::PlanGroup>> build_full_plan() const noexcept override;
  CommandResult<ExecutableSubset> build_executable_subset() const noexcept override;

 protected:
  LockedReview lock_parts(ReviewParts parts) const noexcept override;
  std::string_view pipeline_id() const noexcept override;
  ReviewIdentity scan_identity() const noexcept override;
  std::optional<review::MemberFingerprint> fingerprint_of(
      const review::ReviewMember& member) const noexcept override;
  review::SnapshotIdentity snapshot_of(const review::ReviewMember& member) const noexcept override;
  // The demo clears removal marks under a Protected role silently.
  void report_protected_clears(uint64_t cleared) const noexcept override;

 private:
  mutable std::mutex groups_mutex_;  // 1st: guards groups_ and folder_table_
  mutable std::vector<review::GroupRow> groups_;
  mutable review::FolderTable folder_table_;  // built from groups_; never changes

  mutable std::mutex view_mutex_;  // 2nd
  mutable std::optional<std::vector<uint64_t>> current_view_;

  mutable std::mutex history_mutex_;  // 3rd
  mutable review::MarkHistory history_;

  mutable std::mutex dismissals_mutex_;  // 4th
  mutable review::DismissalStore dismissals_;

  mutable std::mutex roles_mutex_;  // 5th
  mutable review::FolderRoleTable roles_;

  mutable std::mutex series_params_mutex_;  // 6th
  mutable review::SeriesParams series_params_;

  mutable std::mutex series_state_mutex_;          // 7th
  mutable review::SeriesStateStore series_store_;  // no file: choices last as long as the review
};

// The demo scan's build step, as a shared handle.
std::shared_ptr<DemoBackend> build_demo_backend(review::DismissalStore dismissals);

}  // namespace quendry::backends
