// The recovery report: what an interrupted removal run left in a library's journal, resolved by
// the journal's recovery pass, with the copies that never finished.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "engine/mutate/journal/journal_recovery.h"
#include "engine/platform/result.h"

namespace quendry::plan {

// "Planned", "Trashing", "Trashed", "Failed", "Skipped" or "Indeterminate".
std::string_view journal_state_debug_name(mutate::JournalItemState state);

std::vector<RecoveryItem> recovery_items_from_rows(const std::vector<mutate::RecoveredRow>& rows);

// Runs the recovery pass on the library's journal under the run lease and reports it: what the
// pass resolved, what stays unresolved and why (as this pass found the disk), and each run whose
// result the person never saw, with its counts and its photos in the trash now, gone from it, or
// out of reach (its disk's top, where its trash may be, is mounted nowhere this pass can see).
// Such a run is named by one report and recorded as named; one with a photo out of reach is
// named by every report until that photo is found in a trash or gone from it. A library without a
// journal, or whose folder is not there, gives the empty report, and nothing is created for it.
// Failures are ExecutionFailed.
Result<RecoveryReport, CommandError> build_recovery_report(const std::string& library_root);

// The same pass for the recovery gate: it records no run as named, since nobody is shown its
// answer but through the refusal.
Result<RecoveryReport, CommandError> recovery_pass_for_gate(const std::string& library_root);

// The person's word that they checked these paths: after the recovery pass and a second look
// (which records a photo found at its name or in a trash as found), each path still unresolved in
// the library's journal is recorded as checked, and stops blocking scans and plans; other paths
// are ignored. Answers the report after it. Nothing is moved; a safety link that is a second name
// of the file at such a path is removed. A library folder that is not there is refused
// (ExecutionFailed), and nothing is recorded.
Result<RecoveryReport, CommandError> resolve_unresolved(const std::string& library_root,
                                                        const std::vector<std::string>& paths);

}  // namespace quendry::plan
