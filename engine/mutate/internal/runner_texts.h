// The fixed texts of the removal runner: refusals, revalidation outcomes and item details.
#pragma once

namespace quendry::mutate::texts {

// The removal runner.
inline constexpr const char* kRootUnresolvable =
    "the library root {} cannot be resolved ({}); nothing was touched";
// Two placeholders: the reviewed root, then the folder it resolves to now. A root that cannot be
// resolved at all gets kRootUnresolvable instead.
inline constexpr const char* kRootMoved =
    "the library root {} now resolves to {} — it is not the folder that was reviewed; nothing "
    "was touched";
inline constexpr const char* kAbandoned = "group abandoned after an OS trash failure";
inline constexpr const char* kCancelled = "cancelled before this item was touched";
inline constexpr const char* kUnresolved =
    "a previous run left this item's outcome unresolved (INDETERMINATE, or TRASHING with no "
    "recovery pass since); it is never retried automatically and needs human resolution";
// The placeholder takes the tier's name; only a human decision may mark such an item.
inline constexpr const char* kTierNotAuto =
    "tier '{}' may not be auto-pre-marked; a human must decide this item";
inline constexpr const char* kLastSurvivor = "refusing to remove the group's last surviving member";
inline constexpr const char* kNoLongerExists =
    "file no longer exists (moved or already removed since the scan)";
inline constexpr const char* kCannotStat = "cannot stat the file: {}";
inline constexpr const char* kIsSymlink =
    "path is a symlink; refusing to trash it (the reviewed content is the target)";
inline constexpr const char* kIsDirectory = "path is a directory, not a file";
// The placeholder takes the link count. When the count is unknown, kUndeterminableCount reads in
// its place: "file has an undeterminable number of hard links: ...".
inline constexpr const char* kHardLinks =
    "file has {} hard links: it is the same data under multiple names, not a duplicate copy";
inline constexpr const char* kUndeterminableCount = "an undeterminable number of";
inline constexpr const char* kNoLiveIdentity = "cannot read live identity: {}";
// Reviewed size first, live size second, as in "size changed since review (4096 → 5120)".
inline constexpr const char* kSizeChanged = "size changed since review ({} → {})";
inline constexpr const char* kMtimeChanged = "modification time changed since review";
// A live file without an id is refused rather than passed, since it cannot be compared with the
// reviewed id.
inline constexpr const char* kNoStableId =
    "the live file has no stable id, so it cannot be shown to be the reviewed file";
inline constexpr const char* kIdChanged =
    "stable file id changed since review (the path now names a different file)";
// The second placeholder takes the survivor's own failure text, such as kMtimeChanged. One failing
// survivor blocks every member of its group.
inline constexpr const char* kSurvivorFailed =
    "the group's survivor {} failed revalidation ({}); refusing to remove any member";
inline constexpr const char* kCannotHash = "cannot hash the file: {}";
inline constexpr const char* kContentChanged = "file CONTENT changed since review (hash mismatch)";
// The intent must be journaled before the file is touched. When the journal refuses, the file is
// left untouched and the journal's error fills the placeholder.
inline constexpr const char* kIntentNotRecorded =
    "refusing to touch this file: the journal would not record the intent ({})";
inline constexpr const char* kTrashedFrom = "moved to OS Trash from {}";
inline constexpr const char* kTrashCallFailed = "OS trash call failed: {}";
inline constexpr const char* kTargetNoIdentity =
    "the removal target {} has no readable identity, so it cannot be shown to be the file that "
    "was reviewed; refusing to trash it";
inline constexpr const char* kSurvivorUnreadable =
    "the survivor {} is no longer readable; refusing to remove any member of its group";
// Three placeholders: the target path, the survivor path, and the stable id they now share.
inline constexpr const char* kSameAsSurvivor =
    "the path {} now names the SAME FILE as the survivor {} (stable id {}); refusing to remove it";
// These two cover a change found after revalidation had passed but before the trash call, so the
// file is still refused.
inline constexpr const char* kTargetChanged =
    "the path came to name a different file after revalidation; refusing to trash it";
inline constexpr const char* kSurvivorChanged =
    "the survivor {} came to name a different file after revalidation; refusing to remove any "
    "member of its group";
// The target path comes first, then the resolution error. kTargetOutside below takes the target,
// the path it now resolves to and the library, in that order.
inline constexpr const char* kTargetUnresolvable =
    "the removal target {} cannot be resolved ({}); refusing to trash it";
inline constexpr const char* kTargetOutside =
    "the removal target {} now resolves to {}, outside the selected library {}; refusing to "
    "trash it";
// One line per outcome gathered before a journal failure stopped a run, so that what already
// moved is never hidden.
inline constexpr const char* kStoppedOutcomeLine =
    "[run] stopped by a journal error ({}); outcome so far: {} {} (group '{}'): {}\n";
// {journal error}.
inline constexpr const char* kRunEndNotRecorded =
    "[run] the end of the run could not be journaled ({}); the next recovery report will name "
    "this run as stopped\n";

}  // namespace quendry::mutate::texts
