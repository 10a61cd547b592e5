// Crash points: the names journaled operations call their PointHook with, right before and after
// each journal write. Tests and the developer tool stop a process at a named point; the
// application ignores them.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/platform/fault_points.h"
#include "engine/platform/trash.h"

namespace quendry::mutate::crash_point {

// Around each change of a recovery pass.
inline constexpr std::string_view kBeforeRecoverIndeterminate = "before_recover_indeterminate";
inline constexpr std::string_view kAfterRecoverIndeterminate = "after_recover_indeterminate";
inline constexpr std::string_view kBeforeRecoverSkipped = "before_recover_skipped";
inline constexpr std::string_view kAfterRecoverSkipped = "after_recover_skipped";
// Around an in-flight trash call settled as trashed from what the disk shows (settled as skipped,
// it uses the skipped points). The disk is already mended at the before point.
inline constexpr std::string_view kBeforeRecoverTrashed = "before_recover_trashed";
inline constexpr std::string_view kAfterRecoverTrashed = "after_recover_trashed";
// A recovery pass gave a photo a name beside the file that took its own name; the photo's safety
// link is still there, and the pass's record is not written yet.
inline constexpr std::string_view kAfterRecoveredName = "after_recovered_name";
// Around each resolution a recovery pass records for an unresolved item it now finds on disk.
inline constexpr std::string_view kBeforeRecheckResolved = "before_recheck_resolved";
inline constexpr std::string_view kAfterRecheckResolved = "after_recheck_resolved";
// Around each resolution recorded on the person's word; nothing is committed before the last.
inline constexpr std::string_view kBeforeResolutionRecorded = "before_resolution_recorded";
inline constexpr std::string_view kAfterResolutionRecorded = "after_resolution_recorded";
// The removal runner's points, in the order a run can reach them.
inline constexpr std::string_view kAfterPlanJournalled = "after_plan_journalled";
inline constexpr std::string_view kBeforeSkippedState = "before_skipped_state";
inline constexpr std::string_view kAfterSkippedState = "after_skipped_state";
inline constexpr std::string_view kBeforeTrashingState = "before_trashing_state";
inline constexpr std::string_view kAfterTrashingState = "after_trashing_state";
inline constexpr std::string_view kBeforeBindingSkipState = "before_binding_skip_state";
inline constexpr std::string_view kAfterBindingSkipState = "after_binding_skip_state";
inline constexpr std::string_view kAfterOsTrashBeforeRecord = "after_os_trash_before_record";
inline constexpr std::string_view kAfterTrashedRecorded = "after_trashed_recorded";
inline constexpr std::string_view kBeforeFailedState = "before_failed_state";
inline constexpr std::string_view kAfterFailedState = "after_failed_state";
// Around the record that the run handed its report to its caller, after its last item.
inline constexpr std::string_view kBeforeRunEndRecorded = "before_run_end_recorded";
inline constexpr std::string_view kAfterRunEndRecorded = "after_run_end_recorded";

// The trash call with its safety link, around the trash layer's own points.
inline constexpr const char kAfterSafetyLink[] = "after_safety_link";  // made and verified
inline constexpr const char* kAfterTrashInfo = trash_point::kAfterTrashInfo;
inline constexpr const char* kAfterTrashRename = trash_point::kAfterTrashRename;
// The photo is in the trash; its safety link is still there.
inline constexpr const char kBeforeSafetyLinkRemoved[] = "before_safety_link_removed";
// The copy to a folder: the destination file exists and the copy's row says "copying".
inline constexpr const char kAfterCopyDestinationCreated[] = "after_copy_destination_created";

// Taking the run lease, in the order a first acquisition reaches them.
inline constexpr std::string_view kLeaseAfterBootLock = "lease_after_boot_lock";
inline constexpr std::string_view kLeaseAfterJournalCreated = "lease_after_journal_created";
inline constexpr std::string_view kLeaseAfterIdentityLock = "lease_after_identity_lock";
inline constexpr std::string_view kLeaseAfterLeaseLock = "lease_after_lease_lock";
inline constexpr std::string_view kLeaseAfterRecorded = "lease_after_recorded";

inline constexpr std::array<std::string_view, 5> kLease = {
    kLeaseAfterBootLock, kLeaseAfterJournalCreated, kLeaseAfterIdentityLock, kLeaseAfterLeaseLock,
    kLeaseAfterRecorded};

inline constexpr std::array<std::string_view, 7> kRecovery = {
    kBeforeRecoverIndeterminate, kAfterRecoverIndeterminate, kBeforeRecoverSkipped,
    kAfterRecoverSkipped,        kBeforeRecoverTrashed,      kAfterRecoverTrashed,
    kAfterRecoveredName};

inline constexpr std::array<std::string_view, 13> kRunner = {
    kAfterPlanJournalled,   kBeforeSkippedState,       kAfterSkippedState,
    kBeforeTrashingState,   kAfterTrashingState,       kBeforeBindingSkipState,
    kAfterBindingSkipState, kAfterOsTrashBeforeRecord, kAfterTrashedRecorded,
    kBeforeFailedState,     kAfterFailedState,         kBeforeRunEndRecorded,
    kAfterRunEndRecorded};

// Every point above, the trash layer's included: the developer tool stops a process at one of
// these and refuses any other name, so that a test naming a point wrongly fails instead of
// running to the end. A new point goes here too.
inline constexpr std::array<std::string_view, 34> kAll = {kBeforeRecoverIndeterminate,
                                                          kAfterRecoverIndeterminate,
                                                          kBeforeRecoverSkipped,
                                                          kAfterRecoverSkipped,
                                                          kBeforeRecoverTrashed,
                                                          kAfterRecoverTrashed,
                                                          kAfterRecoveredName,
                                                          kBeforeRecheckResolved,
                                                          kAfterRecheckResolved,
                                                          kBeforeResolutionRecorded,
                                                          kAfterResolutionRecorded,
                                                          kAfterPlanJournalled,
                                                          kBeforeSkippedState,
                                                          kAfterSkippedState,
                                                          kBeforeTrashingState,
                                                          kAfterTrashingState,
                                                          kBeforeBindingSkipState,
                                                          kAfterBindingSkipState,
                                                          kAfterOsTrashBeforeRecord,
                                                          kAfterTrashedRecorded,
                                                          kBeforeFailedState,
                                                          kAfterFailedState,
                                                          kBeforeRunEndRecorded,
                                                          kAfterRunEndRecorded,
                                                          kAfterSafetyLink,
                                                          kAfterTrashInfo,
                                                          kAfterTrashRename,
                                                          kBeforeSafetyLinkRemoved,
                                                          kAfterCopyDestinationCreated,
                                                          kLeaseAfterBootLock,
                                                          kLeaseAfterJournalCreated,
                                                          kLeaseAfterIdentityLock,
                                                          kLeaseAfterLeaseLock,
                                                          kLeaseAfterRecorded};

// Every entry names a point: a list left one short would hold an empty name.
constexpr bool every_point_named() {
  for (std::string_view point : kAll)
    if (point.empty()) return false;
  for (std::string_view point : kRecovery)
    if (std::find(kAll.begin(), kAll.end(), point) == kAll.end()) return false;
  for (std::string_view point : kRunner)
    if (std::find(kAll.begin(), kAll.end(), point) == kAll.end()) return false;
  for (std::string_view point : kLease)
    if (std::find(kAll.begin(), kAll.end(), point) == kAll.end()) return false;
  return true;
}
static_assert(every_point_named(), "kAll must list every crash point of the lists above");

}  // namespace quendry::mutate::crash_point
