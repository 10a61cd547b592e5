// EngineBackend: the review of one scanned library folder, with its four locks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/backends/review_ops.h"
#include "app/review/dismiss.h"
#include "app/review/folder_roles.h"
#include "app/review/group_view.h"
#include "app/review/marks.h"
#include "app/review/model.h"
#include "app/review/series_view.h"
#include "app/review/store/dismissal_file.h"
#include "engine/mutate/verify/promote.h"

namespace quendry::backends {

// The review proper, all behind the engine's state lock.
struct EngineState {
  std::vector<review::GroupRow> groups;  // a group's id is its index
  review::FolderTable folder_table;      // built from the groups; never changes
  review::FolderRoleTable roles;
  std::optional<std::vector<uint64_t>> current_view;  // none before the first group_view
  std::optional<std::string> bound_root;              // the canonical library folder
  review::MemberIdentityTable identity_map;           // built with the review; never changes
  std::unordered_map<uint64_t, mutate::PromotionRecord> promotion_records;  // by item id
  review::SeriesParams series_params;
};

// What never changes after the scan: the identity of the scan behind the review.
struct EngineScanInfo {
  std::string scan_id;
  std::string incarnation;
  std::string pipeline_id;  // the canonical-decode descriptor the scan ran with
  uint64_t epoch = 0;
  uint64_t skipped_invalid = 0;
  pipeline::UnreadableFolders unreadable_folders;
};

// Lock order: the state lock first; while holding it, at most one of the history, dismissal and
// series locks. clear_mark_history takes the history lock alone. Code under these locks does not
// throw (every operation is noexcept), so a failure halfway through a change ends the process
// rather than leaving the change half made.
class EngineBackend final : public ReviewOpsBackend {
 public:
  EngineBackend(EngineScanInfo info, EngineState state, review::DismissalStore dismissals);

  uint64_t skipped_invalid_count() const noexcept override;
  pipeline::UnreadableFolders unreadable_folders() const noexcept override;
  std::optional<std::string> library_root() const noexcept override;
  CommandResult<GroupDetailDto> promote_group(uint64_t group_id) const noexcept override;
  CommandResult<PromoteAllSummary> promote_all() const noexcept override;
  std::optional<ThumbSource> thumb_source(uint64_t item_id) const noexcept override;
  CommandResult<std::vector<mutate::PlanGroup>> build_full_plan() const noexcept override;
  CommandResult<ExecutableSubset> build_executable_subset() const noexcept override;

  const EngineScanInfo& scan_info() const { return info_; }

  // Binds the review to its canonical library folder and counts the binding as a change.
  void bind_root(std::string canonical_root) const noexcept;

  // The state under its lock, for the engine's own modules (promotion, plans, warm-up).
  class StateGuard {
   public:
    explicit StateGuard(const EngineBackend& engine)
        : lock_(engine.state_mutex_), state_(engine.state_) {}
    EngineState& operator*() const { return state_; }
    EngineState* operator->() const { return &state_; }

   private:
    std::unique_lock<std::mutex> lock_;
    EngineState& state_;
  };
  StateGuard lock_state() const { return StateGuard(*this); }

  // For the engine's own modules: raise the review revision while the state lock is held.
  void count_change() const noexcept { raise_review_revision(); }

 protected:
  LockedReview lock_parts(ReviewParts parts) const noexcept override;
  std::string_view pipeline_id() const noexcept override;
  ReviewIdentity scan_identity() const noexcept override;
  std::optional<review::MemberFingerprint> fingerprint_of(
      const review::ReviewMember& member) const noexcept override;
  review::SnapshotIdentity snapshot_of(const review::ReviewMember& member) const noexcept override;
  void report_protected_clears(uint64_t cleared) const noexcept override;

 private:
  const EngineScanInfo info_;

  mutable std::mutex state_mutex_;  // guards state_; always taken first
  mutable EngineState state_;

  mutable std::mutex history_mutex_;  // guards history_; after state_mutex_, or alone
  mutable review::MarkHistory history_;

  mutable std::mutex dismissal_mutex_;  // guards dismissals_; only after state_mutex_
  mutable review::DismissalStore dismissals_;

  mutable std::mutex series_mutex_;                // guards series_store_; only after state_mutex_
  mutable review::SeriesStateStore series_store_;  // no file: choices last as long as the engine
};

}  // namespace quendry::backends
