// Hand marks, pins, leave-one rules and undo/redo.
#include "app/review/marks.h"

#include <string>
#include <string_view>

#include "app/review/internal/texts.h"
#include "app/review/member_dto.h"
#include "app/review/series.h"

namespace quendry::review {
namespace {

namespace ce = command_error;

// A member with no effective role is not protected; only the Protected kind blocks a Remove mark.
bool is_protected(const FolderRoleTable& roles, uint64_t group_id, size_t member) {
  auto role = member_effective_role(roles, group_id, member);
  return role && role->kind == FolderRole::Protected;
}

// The burst leave-one refusal for marking member `index` Remove, if any: the first run holding
// it in which every other frame is already marked Remove.
std::optional<CommandError> burst_leave_one(const GroupRow& g, size_t index,
                                            const SeriesParams& params) {
  // The runs are formed again on every call from the group's current members and the given
  // parameters, so nothing cached can go stale.
  const SeriesRuns runs = form_series_runs(g, params);
  for (const auto& run : runs.runs) {
    bool holds = false;
    bool others_removed = true;
    // For a run {2, 5, 7} and index 5, the refusal is returned only when members 2 and 7 are both
    // already Remove; member 5's own mark is not counted.
    for (size_t i : run) {
      if (i == index) {
        holds = true;
      } else if (g.members[i].mark != Mark::Remove) {
        others_removed = false;
      }
    }
    if (holds && others_removed)
      return CommandError(ce::SeriesLeaveOneViolation{
          g.group_id, g.members[index].item_id,
          std::string(texts::kSeriesLeaveOnePrefix) + std::to_string(run.size()) +
              std::string(texts::kSeriesLeaveOneSuffix)});
  }
  return std::nullopt;
}

// The person's mark, in place of whatever stood there (a rule's, promotion's, or none).
void set_hand_mark(ReviewMember& m, Mark mark, std::string_view reason) {
  // Clearing first drops the automatic flag and rule_over_auto_mark left by an earlier rule mark,
  // so they never outlive a hand mark.
  clear_member_mark(m);
  m.mark = mark;
  m.mark_origin = MarkOrigin::Hand;
  m.keep_reason = std::string(reason);
}

uint32_t depth(size_t n) {
  return static_cast<uint32_t>(n);
}

}  // namespace

void clear_member_mark(ReviewMember& m) {
  m.mark.reset();
  m.mark_origin.reset();
  m.auto_marked = false;
  m.rule_over_auto_mark = false;
  m.keep_reason.reset();
}

Result<GroupDetailDto, CommandError> apply_hand_mark(std::vector<GroupRow>& groups,
                                                     const FolderRoleTable& roles,
                                                     uint64_t group_id, uint64_t item_id,
                                                     std::optional<Mark> mark,
                                                     const SeriesParams& params) {
  GroupRow* g = find_group(groups, group_id);
  if (g == nullptr) return err(ce::GroupNotFound{group_id});
  const auto index = member_index(*g, item_id);
  if (!index) return err(ce::ItemNotFound{group_id, item_id});
  ReviewMember& m = g->members[*index];

  // Clearing a mark never lowers the number of members kept, so it needs no leave-one check.
  if (!mark) {
    clear_member_mark(m);
  } else if (*mark == Mark::Keep) {
    set_hand_mark(m, Mark::Keep, texts::kHandKeepReason);
  } else {
    // Marking an already-removed member Remove again leaves the number kept unchanged, so the
    // leave-one checks are skipped.
    if (m.mark != Mark::Remove) {
      // The count includes this member. With three members and one already Remove, surviving is 2
      // and the mark is allowed, leaving one file kept; with two already Remove it is 1 and
      // refused.
      size_t surviving = 0;
      for (const ReviewMember& other : g->members)
        if (other.mark != Mark::Remove) ++surviving;
      if (surviving < 2) return err(ce::LeaveOneViolation{group_id, std::string(texts::kLeaveOne)});
      if (auto refusal = burst_leave_one(*g, *index, params)) return err(std::move(*refusal));
    }
    set_hand_mark(m, Mark::Remove, texts::kHandRemoveReason);
  }
  // The whole group's detail is returned, because a change to one mark can matter to how the page
  // shows the other members.
  return group_detail_of(roles, *g);
}

Result<GroupDetailDto, CommandError> set_member_mark_impl(
    std::vector<GroupRow>& groups, const FolderRoleTable& roles, MarkHistory& history,
    uint64_t group_id, uint64_t item_id, std::optional<Mark> mark, const SeriesParams& params) {
  const GroupRow* g = find_group(groups, group_id);
  if (g == nullptr) return err(ce::GroupNotFound{group_id});
  // The dismissed check lives here rather than in apply_hand_mark, so undo and redo get it from
  // check_mark_replay instead.
  if (g->dismissed)
    return err(ce::GroupDismissed{group_id, std::string(texts::kGroupDismissedMark)});
  const auto index = member_index(*g, item_id);
  std::optional<Mark> before;
  // An unknown item is not refused here; apply_hand_mark reports ItemNotFound.
  if (index) {
    const ReviewMember& m = g->members[*index];
    before = m.mark;
    // Pins and Protected folders only block Remove; Keep and clearing are always allowed past this
    // point.
    if (mark == Mark::Remove) {
      if (m.pinned) return err(ce::PinnedSurvivor{group_id, item_id});
      if (is_protected(roles, group_id, *index)) return err(ce::ProtectedMember{group_id, item_id});
    }
  }
  auto detail = apply_hand_mark(groups, roles, group_id, item_id, mark, params);
  if (!detail) return detail;
  // Only a change in the mark value is recorded. A rule Keep turned into a hand Keep changes the
  // origin but adds no undo entry.
  if (before != mark) {
    // A new change makes the redo entries unreplayable, so they are all dropped.
    history.redo.clear();
    history.undo.push_back(MarkTxn{group_id, item_id, before, mark});
    while (history.undo.size() > MarkHistory::kLimit) history.undo.pop_front();
  }
  return detail;
}

Result<void, CommandError> check_mark_replay(const std::vector<GroupRow>& groups,
                                             const FolderRoleTable& roles, uint64_t group_id,
                                             uint64_t item_id, std::optional<Mark> expected,
                                             std::optional<Mark> target) {
  const GroupRow* g = find_group(groups, group_id);
  if (g == nullptr) return err(ce::GroupNotFound{group_id});
  if (g->dismissed)
    return err(ce::GroupDismissed{group_id, std::string(texts::kGroupDismissedReplay)});
  const auto index = member_index(*g, item_id);
  if (!index) return err(ce::ItemNotFound{group_id, item_id});
  const ReviewMember& m = g->members[*index];
  // For an undo, expected is the entry's after; for a redo, it is the entry's before. Any other
  // change to the member since the entry was recorded makes it stale.
  if (m.mark != expected)
    return err(ce::StaleUndo{group_id, item_id, std::string(texts::kStaleUndo)});
  // Protected is tested before pinned here. When both apply, the error reported differs from the
  // one set_member_mark_impl gives.
  if (target == Mark::Remove) {
    if (is_protected(roles, group_id, *index)) return err(ce::ProtectedMember{group_id, item_id});
    if (m.pinned) return err(ce::PinnedSurvivor{group_id, item_id});
  }
  return {};
}

Result<MarkChangeDto, CommandError> undo_mark_impl(std::vector<GroupRow>& groups,
                                                   const FolderRoleTable& roles,
                                                   MarkHistory& history,
                                                   const SeriesParams& params) {
  if (history.undo.empty()) return err(ce::UndoEmpty{std::string(texts::kNothingToUndo)});
  // The entry is popped before the check, so if the check refuses, it stays dropped.
  const MarkTxn txn = history.undo.back();
  history.undo.pop_back();
  QUENDRY_TRY(check_mark_replay(groups, roles, txn.group_id, txn.item_id, txn.after, txn.before));
  auto applied = apply_hand_mark(groups, roles, txn.group_id, txn.item_id, txn.before, params);
  // A leave-one refusal in apply_hand_mark puts the entry back on the undo stack, so it can be
  // retried after other marks change.
  if (!applied) {
    history.undo.push_back(txn);
    return err(std::move(applied).error());
  }
  // The redo stack needs no trimming, because its entries only come from undo.
  history.redo.push_back(txn);
  // The reported mark is the one now in force (before), together with both stack depths after the
  // move.
  return MarkChangeDto{txn.group_id, txn.item_id, txn.before, depth(history.undo.size()),
                       depth(history.redo.size())};
}

Result<MarkChangeDto, CommandError> redo_mark_impl(std::vector<GroupRow>& groups,
                                                   const FolderRoleTable& roles,
                                                   MarkHistory& history,
                                                   const SeriesParams& params) {
  if (history.redo.empty()) return err(ce::UndoEmpty{std::string(texts::kNothingToRedo)});
  const MarkTxn txn = history.redo.back();
  history.redo.pop_back();
  // This mirrors undo: the member must still hold before, and after is written.
  QUENDRY_TRY(check_mark_replay(groups, roles, txn.group_id, txn.item_id, txn.before, txn.after));
  auto applied = apply_hand_mark(groups, roles, txn.group_id, txn.item_id, txn.after, params);
  if (!applied) {
    // On a leave-one refusal the entry goes back to redo, not undo, so a retry replays the same
    // direction.
    history.redo.push_back(txn);
    return err(std::move(applied).error());
  }
  history.undo.push_back(txn);
  return MarkChangeDto{txn.group_id, txn.item_id, txn.after, depth(history.undo.size()),
                       depth(history.redo.size())};
}

Result<GroupDetailDto, CommandError> pin_member_impl(std::vector<GroupRow>& groups,
                                                     const FolderRoleTable& roles,
                                                     uint64_t group_id, uint64_t item_id,
                                                     bool pinned) {
  GroupRow* g = find_group(groups, group_id);
  if (g == nullptr) return err(ce::GroupNotFound{group_id});
  if (g->dismissed)
    return err(ce::GroupDismissed{group_id, std::string(texts::kGroupDismissedPin)});
  const auto index = member_index(*g, item_id);
  if (!index) return err(ce::ItemNotFound{group_id, item_id});
  ReviewMember& m = g->members[*index];
  // Pinning adds no history entry. A later undo of a Remove then finds the mark cleared rather
  // than Remove, and is refused as stale.
  m.pinned = pinned;
  // A pinned Remove is cleared to no mark, not turned into Keep; unpinning leaves any mark as it
  // is.
  if (pinned && m.mark == Mark::Remove) clear_member_mark(m);
  return group_detail_of(roles, *g);
}

}  // namespace quendry::review
