// The fixed names of the crash points that journaled operations call their CrashHook with.
#pragma once

#include <array>
#include <string_view>

namespace quendry::mutate::crash_point {

// Around each change of a recovery pass.
inline constexpr std::string_view kBeforeRecoverIndeterminate = "before_recover_indeterminate";
// Each recovery change has a before and an after name, so a test can stop a pass on either side of
// that change.
inline constexpr std::string_view kAfterRecoverIndeterminate = "after_recover_indeterminate";
inline constexpr std::string_view kBeforeRecoverSkipped = "before_recover_skipped";
inline constexpr std::string_view kAfterRecoverSkipped = "after_recover_skipped";
// The removal runner's points, in the order a run can reach them.
inline constexpr std::string_view kAfterPlanJournalled = "after_plan_journalled";
// Skipped, trashing, binding-skip and failed states each have a before and an after point around
// their write.
inline constexpr std::string_view kBeforeSkippedState = "before_skipped_state";
inline constexpr std::string_view kAfterSkippedState = "after_skipped_state";
inline constexpr std::string_view kBeforeTrashingState = "before_trashing_state";
inline constexpr std::string_view kAfterTrashingState = "after_trashing_state";
inline constexpr std::string_view kBeforeBindingSkipState = "before_binding_skip_state";
inline constexpr std::string_view kAfterBindingSkipState = "after_binding_skip_state";
// Reached after the system has trashed the file but before the trashed state is recorded. A crash
// here leaves a trashed file the journal does not yet show.
inline constexpr std::string_view kAfterOsTrashBeforeRecord = "after_os_trash_before_record";
inline constexpr std::string_view kAfterTrashedRecorded = "after_trashed_recorded";
inline constexpr std::string_view kBeforeFailedState = "before_failed_state";
inline constexpr std::string_view kAfterFailedState = "after_failed_state";

// Lists the four recovery names so tests can go through every point. The size in the type must
// equal the number of names listed.
inline constexpr std::array<std::string_view, 4> kRecovery = {
    kBeforeRecoverIndeterminate, kAfterRecoverIndeterminate, kBeforeRecoverSkipped,
    kAfterRecoverSkipped};

// The eleven runner names in reach order. A new runner point must be added both as a constant and
// here, with the array size raised to match.
inline constexpr std::array<std::string_view, 11> kRunner = {
    kAfterPlanJournalled,   kBeforeSkippedState,       kAfterSkippedState,
    kBeforeTrashingState,   kAfterTrashingState,       kBeforeBindingSkipState,
    kAfterBindingSkipState, kAfterOsTrashBeforeRecord, kAfterTrashedRecorded,
    kBeforeFailedState,     kAfterFailedState};

}  // namespace quendry::mutate::crash_point
