// The fixed texts of the trash self-check.
#pragma once

namespace quendry::mutate::texts {

// The self-check.
inline constexpr const char* kSentinelDirFailed = "cannot create the sentinel dir: {}";
inline constexpr const char* kSentinelWriteFailed = "cannot write the sentinel: {}";
// What stands in either text above when the settings folder's disk is full (the folder follows).
inline constexpr const char* kSentinelDiskFull = "the disk holding {} is full";
inline constexpr const char* kSentinelText =
    "Quendry Photo Cleaner Trash verification sentinel. Safe to delete.";
inline constexpr const char* kCheckOk = "a sentinel file moved to the OS Trash and left its folder";
inline constexpr const char* kCheckStillPresent =
    "the Trash call reported success but the sentinel is still present — deletions on this "
    "machine may not behave as expected; do not rely on recovery from the Trash";
inline constexpr const char* kCheckRefused =
    "the OS Trash refused a sentinel file ({}); Brevalith never falls back to permanent deletion, "
    "so removals would fail rather than destroy — but this machine's Trash needs attention before "
    "real use";

}  // namespace quendry::mutate::texts
