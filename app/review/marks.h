// Hand marks, pins, the leave-one rules and the bounded undo/redo history of mark changes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "app/records/command_error.h"
#include "app/records/review_records.h"
#include "app/review/folder_roles.h"
#include "app/review/model.h"
#include "engine/platform/result.h"

namespace quendry::review {

// One recorded hand change of a member's mark (origins and reasons are not recorded).
struct MarkTxn {
  uint64_t group_id = 0;
  uint64_t item_id = 0;
  std::optional<Mark> before;
  std::optional<Mark> after;

  bool operator==(const MarkTxn&) const = default;
};

// Undo (newest at the back, at most kLimit entries) and redo (newest at the back). Redo entries
// only ever come from undo, so the two together never hold more than kLimit.
struct MarkHistory {
  static constexpr size_t kLimit = 64;
  std::deque<MarkTxn> undo;
  std::vector<MarkTxn> redo;

  void clear() {
    undo.clear();
    redo.clear();
  }
  bool operator==(const MarkHistory&) const = default;
};

// Writes a hand mark after every check (dismissed group, pin, Protected folder, leave-one,
// burst leave-one) and records an undo entry when the mark changed. Nothing changes on refusal.
Result<GroupDetailDto, CommandError> set_member_mark_impl(
    std::vector<GroupRow>& groups, const FolderRoleTable& roles, MarkHistory& history,
    uint64_t group_id, uint64_t item_id, std::optional<Mark> mark, const SeriesParams& params);

// The checks that depend on the other members, then the write; shared by hand marks and replays.
Result<GroupDetailDto, CommandError> apply_hand_mark(std::vector<GroupRow>& groups,
                                                     const FolderRoleTable& roles,
                                                     uint64_t group_id, uint64_t item_id,
                                                     std::optional<Mark> mark,
                                                     const SeriesParams& params);

// Whether a recorded change may still be replayed: the member must still carry `expected`.
Result<void, CommandError> check_mark_replay(const std::vector<GroupRow>& groups,
                                             const FolderRoleTable& roles, uint64_t group_id,
                                             uint64_t item_id, std::optional<Mark> expected,
                                             std::optional<Mark> target);

// Replays the newest undo (redo) entry. A stale entry is dropped; an entry refused by the
// leave-one rules stays where it was so it can be retried.
Result<MarkChangeDto, CommandError> undo_mark_impl(std::vector<GroupRow>& groups,
                                                   const FolderRoleTable& roles,
                                                   MarkHistory& history,
                                                   const SeriesParams& params);
Result<MarkChangeDto, CommandError> redo_mark_impl(std::vector<GroupRow>& groups,
                                                   const FolderRoleTable& roles,
                                                   MarkHistory& history,
                                                   const SeriesParams& params);

// Pins or unpins; pinning clears a Remove mark. Records nothing in the history.
Result<GroupDetailDto, CommandError> pin_member_impl(std::vector<GroupRow>& groups,
                                                     const FolderRoleTable& roles,
                                                     uint64_t group_id, uint64_t item_id,
                                                     bool pinned);

// Clears a member's mark, origin, automatic flag and keep reason.
void clear_member_mark(ReviewMember& member);

}  // namespace quendry::review
