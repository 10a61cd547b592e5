// The engine's locks, its hooks into the shared review operations, and its own operations.
#include "app/backends/engine_backend.h"

#include "app/backends/engine_promotion.h"
#include "app/backends/internal/engine_plan.h"
#include "app/review/store/dismissal_file.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quendry::backends {
namespace {

namespace ce = command_error;

// Prints to stderr and aborts. lock_parts calls it before taking any lock, so no mutex is held at
// that point.
[[noreturn]] void lock_order_broken() {
  std::fprintf(stderr,
               "fatal: an engine operation asked for more than one of the history, dismissal "
               "and series locks\n");
  std::abort();
}

}  // namespace

EngineBackend::EngineBackend(EngineScanInfo info, EngineState state,
                             review::DismissalStore dismissals)
    : info_(std::move(info)), state_(std::move(state)), dismissals_(std::move(dismissals)) {}

LockedReview EngineBackend::lock_parts(ReviewParts parts) const noexcept {
  using P = ReviewPart;
  // Counts the side parts asked for. History with Dismissals, for example, gives 2 and ends the
  // process, because the lock order allows at most one side lock while the state lock is held.
  const int side_locks =
      int{parts.has(P::History)} + int{parts.has(P::Dismissals)} + int{parts.has(P::SeriesState)};
  if (side_locks > 1) lock_order_broken();
  LockedReview locked;
  // Groups, View, Roles and SeriesParams all live in state_, so asking for any of them takes the
  // single state mutex. All five pointers are then filled, even when only one part was requested.
  // A request that names none of them skips this lock, which is how the history lock is taken
  // alone.
  if (parts.any_of({P::Groups, P::View, P::Roles, P::SeriesParams})) {
    locked.hold(state_mutex_);
    locked.parts.groups = &state_.groups;
    locked.parts.folder_table = &state_.folder_table;
    locked.parts.view = &state_.current_view;
    locked.parts.roles = &state_.roles;
    locked.parts.series_params = &state_.series_params;
  }
  // An else-if chain is enough because the check above leaves at most one side part. It is taken
  // after the state mutex, as the declared order requires.
  if (parts.has(P::History)) {
    locked.hold(history_mutex_);
    locked.parts.history = &history_;
  } else if (parts.has(P::Dismissals)) {
    locked.hold(dismissal_mutex_);
    locked.parts.dismissals = &dismissals_;
  } else if (parts.has(P::SeriesState)) {
    locked.hold(series_mutex_);
    locked.parts.series_store = &series_store_;
  }
  return locked;
}

std::string_view EngineBackend::pipeline_id() const noexcept {
  return info_.pipeline_id;
}

ReviewIdentity EngineBackend::scan_identity() const noexcept {
  ReviewIdentity id;
  id.scan_id = info_.scan_id;
  id.epoch = info_.epoch;
  id.incarnation = info_.incarnation;
  id.pipeline_id = info_.pipeline_id;
  return id;
}

// Both read the identity map, which the shared operations reach only with the state lock held.
std::optional<review::MemberFingerprint> EngineBackend::fingerprint_of(
    const review::ReviewMember& member) const noexcept {
  return review::member_fingerprint_of(state_.identity_map, member);
}

review::SnapshotIdentity EngineBackend::snapshot_of(
    const review::ReviewMember& member) const noexcept {
  return review::member_snapshot_of(state_.identity_map, member);
}

// Every call prints a line with its count, zero included.
void EngineBackend::report_protected_clears(uint64_t cleared) const noexcept {
  std::fprintf(stderr, "[roles] cleared %llu removal mark(s) now under protection\n",
               static_cast<unsigned long long>(cleared));
}

// These come from info_, which is const, so no lock is taken.
uint64_t EngineBackend::skipped_invalid_count() const noexcept {
  return info_.skipped_invalid;
}

pipeline::UnreadableFolders EngineBackend::unreadable_folders() const noexcept {
  return info_.unreadable_folders;
}

std::optional<std::string> EngineBackend::library_root() const noexcept {
  // Locked because bind_root writes bound_root under the same mutex.
  std::lock_guard lock(state_mutex_);
  return state_.bound_root;
}

void EngineBackend::bind_root(std::string canonical_root) const noexcept {
  std::lock_guard lock(state_mutex_);
  state_.bound_root = std::move(canonical_root);
  // The revision is raised before the lock is released, which is the same rule count_change sets
  // for the engine's modules.
  raise_review_revision();
}

std::optional<ThumbSource> EngineBackend::thumb_source(uint64_t item_id) const noexcept {
  std::lock_guard lock(state_mutex_);
  // An item missing from the identity map, or recorded without a file id, gives none. The recorded
  // size is passed on as signed 64 bits, not as the review's listed size.
  auto it = state_.identity_map.find(item_id);
  if (it == state_.identity_map.end() || !it->second.file_id) return std::nullopt;
  const review::MemberIdentity& m = it->second;
  return ThumbSource{m.path, *m.file_id, static_cast<int64_t>(m.size_bytes), m.mtime_ns};
}

CommandResult<GroupDetailDto> EngineBackend::promote_group(uint64_t group_id) const noexcept {
  // Promotion runs first, and any error it returns is passed on unchanged. Only on success is the
  // detail built, by the shared group_detail, so it reflects the state after promotion.
  if (auto promoted = promote_group_impl(*this, group_id); !promoted)
    return err(std::move(promoted).error());
  return group_detail(group_id);
}

CommandResult<PromoteAllSummary> EngineBackend::promote_all() const noexcept {
  // Promoting every group and both plan builders are handed to the engine's own modules, each
  // given the engine itself.
  return promote_all_impl(*this);
}

CommandResult<std::vector<mutate::PlanGroup>> EngineBackend::build_full_plan() const noexcept {
  return build_full_plan_impl(*this);
}

CommandResult<ExecutableSubset> EngineBackend::build_executable_subset() const noexcept {
  return build_executable_subset_impl(*this);
}

}  // namespace quendry::backends
