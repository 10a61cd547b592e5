// The fixed texts of the dismissal file: the lines a failed save writes to standard error, and
// the cause a full disk gives.
#pragma once

namespace quendry::review::texts {

// {group index}, {why the save failed}.
inline constexpr const char* kDismissNotSaved =
    "[dismissals] save failed (group #{} stays dismissed this session but will NOT auto-suppress "
    "after a rescan): {}\n";
inline constexpr const char* kUndismissNotSaved =
    "[dismissals] save failed after undismiss (group #{} is visible again; the stale record may "
    "reappear in the file): {}\n";
// {the last release's file}, {why}: its records of this library are copied again at the next
// scan.
inline constexpr const char* kDeviceNumberRecordsNotCopied =
    "the dismissals of this library in {} could not be saved to its own file ({}); they are "
    "copied again at the next scan";
// {the mark's path}, {why}: the copies are in the library's own file, but the next scan copies
// them again, and brings back any of them undismissed meanwhile.
inline constexpr const char* kDeviceNumberCopyNotMarked =
    "{} could not be written ({}): the dismissals copied from the last release's file are copied "
    "again at the next scan, also those undismissed meanwhile";
// Why a dismissal is not saved: the library's volume has no lasting name, and that name changed
// since the scan began, so the next scan reads another file under another name (the page shows
// it with the dismissal).
inline constexpr const char* kLibraryRenamed =
    "the disk's name changed when a disk was mounted or unmounted; scan again, then mark it";
// Why a save failed when the disk holding the dismissals folder (named) has no room left.
inline constexpr const char* kDiskFull = "the disk holding {} is full";

}  // namespace quendry::review::texts
