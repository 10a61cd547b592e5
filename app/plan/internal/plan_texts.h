// The plan layer's refusal texts, as the page shows them.
#pragma once

#include <cstddef>
#include <string_view>

namespace quendry::plan::texts {

// Inside-library check: {folder as given}, {system error}; {removal as planned}, {folder};
// {removal as planned}.
inline constexpr std::string_view kLibraryUnresolvable =
    "could not resolve the library folder {}: {}";
inline constexpr std::string_view kRemovalOutsideLibrary =
    "{} is not inside the selected library {} — nothing was touched";
inline constexpr std::string_view kRemovalNoLongerThere =
    "{} is no longer there — it was moved or removed after the plan was built; build the plan "
    "again — nothing was touched";

// Confirm gate.
inline constexpr std::string_view kNoPreviewToConfirm = "no plan preview exists to confirm";
inline constexpr std::string_view kConfirmDigestMismatch =
    "digest mismatch: the plan being confirmed is not the stored plan";
inline constexpr std::string_view kChangedBeforeConfirm =
    "review changed after the preview was displayed; request a new preview";

// Execute and copy gates.
inline constexpr std::string_view kNoPlanPending = "no plan is pending; preview and confirm first";
inline constexpr std::string_view kNeverConfirmed = "the pending plan was never confirmed";
inline constexpr std::string_view kExecuteDigestMismatch =
    "digest mismatch: refusing to execute a plan that is not the one confirmed";
inline constexpr std::string_view kCopyDigestMismatch =
    "digest mismatch: refusing to copy a plan that is not the one confirmed";
// {selected folder}, {the plan's folder}.
inline constexpr std::string_view kExecuteLibraryMoved =
    "the session moved to a different library ({}) after this plan was built for {}; the plan is "
    "discarded — a run may only journal under the library it was reviewed in";
inline constexpr std::string_view kCopyLibraryMoved =
    "the session moved to a different library ({}) after this plan was built for {}; the plan is "
    "discarded";
inline constexpr std::string_view kChangedAfterConfirm =
    "review changed after confirmation; the plan was discarded — preview again";

// Subset preview with nothing executable: {joined reason text}; {groups}, {joined reason text}.
inline constexpr std::string_view kNothingExecutableOne = "Nothing can be executed yet: {}.";
inline constexpr std::string_view kNothingExecutableMany =
    "Nothing can be executed yet — all {} groups with marks were skipped: {}.";
inline constexpr std::string_view kSeeLedger = "the ledger below lists every skipped group";

// Recovery gate: {indeterminate count}, {the paths, or the first of them and kMorePaths}.
inline constexpr std::string_view kRecoveryRequired =
    "{} journal item(s) from a previous run are indeterminate — the engine cannot tell whether "
    "those files reached the Trash: {}. Look for them in the Trash and in their folders, then "
    "choose \"I have checked this file\" for each in the recovery report; until then no new scan "
    "of this library starts";
// {how many more paths}; after the first kRecoveryPathsShown paths.
inline constexpr std::string_view kMorePaths = " and {} more (the recovery report lists them all)";
inline constexpr std::size_t kRecoveryPathsShown = 5;
// Standard error, when a report could not record that it named the stopped runs: {journal error}.
inline constexpr std::string_view kRunsNamedNotRecorded =
    "[recovery] the report could not record that it named the stopped runs ({}); the next report "
    "names them again\n";
// Settling the copies whose files are gone failed; the list leaves them out all the same.
inline constexpr std::string_view kCopiesNotSettled =
    "[recovery] the report could not record the interrupted copies whose files are gone ({}); "
    "the next report looks at them again\n";
// The recovery pass could not take the run lease because the disk holding the private folder is
// full: {folder}, {system error}.
inline constexpr std::string_view kRecoveryDiskFull =
    "recovery refused: the disk holding the folder {} is full ({}); make room on it, then choose "
    "the library again to see the report";
// The detail of a photo its run recorded as moved to the trash, that no trash the pass could
// reach holds, while a trash of its disk may lie above the place the library is reached through:
// {that place's mount point}, {where that trash would be}. Never "gone": the run's trash may hold
// it still.
inline constexpr std::string_view kTrashedOutOfReach =
    "the run moved this photo to the trash, and it may still be there: no trash Quendry can reach "
    "from here holds it, but {} shows only a folder of its disk, and that trash would be {}, which "
    "only a mount of that top shows, and no mount shows it now — mount that top and open the "
    "library there, or look in that folder";
// After the detail of a photo whose run recorded it under the folder where the library's disk
// was mounted then: {the path the run recorded}.
inline constexpr std::string_view kRecordedAtNote = " (the run recorded it as {})";
// The detail of an interrupted copy whose destination is named where its disk is mounted now:
// {the destination the copy recorded}.
inline constexpr std::string_view kCopyRecordedAtNote = "(the copy recorded it as {})";
// The same where its source is named where the library's disk is mounted now: {the destination
// the copy recorded}, {the source it recorded}.
inline constexpr std::string_view kCopyRecordedFromNote =
    "(the copy recorded it as {}, copied from {})";
// The person's word on a library whose folder is gone: {library folder}.
inline constexpr std::string_view kLibraryNotThere =
    "the library folder {} is not there — connect its disk or put the folder back, then try again";

// Before a removal run: {plan's folder as recorded}, {system error}; {plan's folder},
// {resolved}, {bound folder}; {why the volume has no usable trash}.
inline constexpr std::string_view kNotBound =
    "this review is not bound to a library folder; rescan before executing";
inline constexpr std::string_view kLibraryUnresolvedAtRun =
    "the library folder {} cannot be resolved ({}); nothing was touched";
inline constexpr std::string_view kLibraryMovedAtRun =
    "the library folder {} now resolves to {}, not {} as it did when you reviewed it — nothing "
    "was touched; rescan the library";
// {why the volume takes nothing into a trash}, {what would let the photos be cleaned up}.
inline constexpr std::string_view kNoTrashHere =
    "{}. Quendry only moves photos to the trash and never deletes them permanently, so it can't "
    "remove files here — nothing was touched. {}";
inline constexpr std::string_view kRemountToCleanUp =
    "Remount the volume writable to clean the photos up.";
inline constexpr std::string_view kCopyToLocalDisk =
    "Copy the photos to a local disk to clean them up.";
inline constexpr std::string_view kCopyToAnotherDisk =
    "Copy the photos to another disk to clean them up.";

// A library whose disk has no name that lasts across mounts: why, by the kind of volume.
inline constexpr std::string_view kNoDiskBehind =
    "nothing on this computer names its disk: it is mounted without a device of its own, as FUSE "
    "mounts and network shares can be";
inline constexpr std::string_view kMadeAtMount =
    "its file system is made anew each time it is mounted";
inline constexpr std::string_view kNoUuidSource = "the identity on its disk can't be read here";
inline constexpr std::string_view kTemporaryFsid =
    "another btrfs disk with the same identity (a copy of it, or its original) is mounted too, so "
    "this one was given an identity for this mount only";
// What the person loses there, said once when the library is chosen: {why}.
inline constexpr std::string_view kNotRemembered =
    "Quendry can't tell this disk from another one mounted here later: {}. So it remembers this "
    "library only while the disk stays mounted: once it is unmounted, dismissed groups and "
    "fingerprints are forgotten, and a copy from it that stopped is not reported.";
// The same where the kernel gives a freed mount id to the next mount (before 6.8): the name of
// the disk's mount holds only in this run, and only until any disk is mounted or unmounted.
inline constexpr std::string_view kNotRememberedThisRun =
    "Quendry can't tell this disk from another one mounted here later: {}. So it remembers this "
    "library only while Quendry runs and no disk is mounted or unmounted: once Quendry closes or "
    "any disk is mounted or unmounted, dismissed groups and fingerprints are forgotten, and a "
    "copy from it that stopped is not reported.";
// Why its photos are not moved to the trash, as the library record gives it with the kind
// "unidentified" (the page then offers the copy only).
inline constexpr std::string_view kNoRemovalThere =
    "its disk has no name that lasts across mounts, so a removal stopped on it could not be found "
    "again";
// Before a removal run there: {why}.
inline constexpr std::string_view kNoLastingNameHere =
    "Quendry can't remove photos from this library: it can't tell this disk from another one "
    "mounted here later ({}), so a run that stopped could not be found again — nothing was "
    "touched. Copy the photos to another disk to clean them up.";

}  // namespace quendry::plan::texts
