// The review model's fixed refusal texts, in one place.
#pragma once

#include <string_view>

namespace quendry::review::texts {

// The mark, replay and pin refusals for a dismissed group each have their own text, so the message
// names the action that was refused.
inline constexpr std::string_view kGroupDismissedMark =
    "group is dismissed: its marks are inert until it is undismissed";
inline constexpr std::string_view kGroupDismissedReplay =
    "group is dismissed: its marks are inert; undo/redo refuses it";
inline constexpr std::string_view kGroupDismissedPin =
    "group is dismissed: pins are inert until it is undismissed";
// Used when fewer than two members would remain unmarked for removal, so the mark would leave the
// group with no file kept.
inline constexpr std::string_view kLeaveOne =
    "leave-one: refusing to mark the last surviving member for removal; every group must keep "
    "at least one file";
// {n} is the number of frames in the burst.
inline constexpr std::string_view kSeriesLeaveOnePrefix = "this is the last frame of a burst of ";
// Joined as prefix, run size, suffix: a run of 3 frames reads "…a burst of 3 still being kept —
// …".
inline constexpr std::string_view kSeriesLeaveOneSuffix =
    " still being kept — a burst must keep at least one frame; keep this one, or "
    "unmark another frame of the burst first";
// Undo and redo pop the entry before checking it, so by the time this text is shown the entry is
// already gone.
inline constexpr std::string_view kStaleUndo =
    "review state moved through another path since this transaction was recorded; refusing to "
    "replay it (the stale entry is dropped)";
inline constexpr std::string_view kNothingToUndo = "nothing to undo";
inline constexpr std::string_view kNothingToRedo = "nothing to redo";
inline constexpr std::string_view kHandKeepReason = "user: marked keep";
inline constexpr std::string_view kHandRemoveReason = "user: marked remove";

}  // namespace quendry::review::texts
