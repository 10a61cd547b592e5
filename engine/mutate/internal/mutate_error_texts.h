// The fixed texts MutateError adds around a lower layer's error.
#pragma once

namespace quendry::mutate::texts {

// A journal error that stopped a removal run: the journal's text, then what the run had moved.
inline constexpr const char* kStoppedBeforeAnyMoved =
    "{}; the run stopped before any photo went to the trash, and none was moved";
inline constexpr const char* kStoppedAfterOneMoved =
    "{}; the run stopped after 1 photo had gone to the trash, and no other photo was moved";
inline constexpr const char* kStoppedAfterSomeMoved =
    "{}; the run stopped after {} photos had gone to the trash, and no other photo was moved";

// Inside "io: {}" when the disk holding a private folder is full while the run lease is taken:
// {folder}, {system error}.
inline constexpr const char* kPrivateDiskFull =
    "the disk holding the folder {} is full ({}); nothing was moved";

// The reason of UntrustedLockDir for a library folder whose volume has no name that lasts across
// mounts: it has no journal.
inline constexpr const char* kNoLastingName =
    "the library folder's disk has no name that lasts across mounts, so a run stopped there could "
    "not be found again";

}  // namespace quendry::mutate::texts
