// The end of a removal run: the run records that it handed its report to its caller. A run
// without that record stopped before the person saw what it did (killed, or cut off by a journal
// failure), even when every one of its items reached a final state; the recovery report names
// such a run once, and records that it did.
//
// Journals written before the record existed keep every run they hold as ended: the table is
// made, when missing, together with an end row for each run already in the journal, so that only
// runs from then on can lack one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// How a run came to be recorded as ended, stored in `run_ends.ended_by`.
enum class RunEndedBy {
  ReportHanded,     // the run handed its report to its caller
  RecoveryReport,   // a recovery report named the run after it stopped
  BeforeTheRecord,  // the run was in the journal before runs recorded their end
};

std::string_view run_ended_by_text(RunEndedBy by);  // "report_handed", "recovery_report",
                                                    // "before_the_record"

extern const char* const kRunEndsSchema;

// Records that the journal's run handed its report to its caller, on the lease's connection.
Result<void, JournalError> record_run_end(const Journal& journal, RunLease& lease);

// The removal runs (runs with items) that have no end record, in run id order; none when the
// journal has no table for the record yet. Read on the lease's connection, so that it sees what
// the same pass has just written.
Result<std::vector<std::string>, JournalError> runs_without_end(const Journal& journal,
                                                                RunLease& lease);

// Of the given runs, those that handed their report to their caller, in the order given. Such a
// run's result was shown, even when one of its item writes failed and left a row for a recovery
// pass to settle.
Result<std::vector<std::string>, JournalError> runs_that_handed_their_report(
    const Journal& journal, RunLease& lease, const std::vector<std::string>& run_ids);

// A run's items counted by their state now.
struct RunCounts {
  std::string run_id;
  uint64_t trashed = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
  uint64_t indeterminate = 0;  // what became of the photo is not known
  bool operator==(const RunCounts&) const = default;
};

// The counts of the given runs, in the order given, on the lease's connection.
Result<std::vector<RunCounts>, JournalError> run_counts(const Journal& journal, RunLease& lease,
                                                        const std::vector<std::string>& run_ids);

// Records that a recovery report named these runs; runs already ended are left as they are.
// Nothing is written when the journal has no table for the record yet.
Result<void, JournalError> record_runs_reported(const Journal& journal, RunLease& lease,
                                                const std::vector<std::string>& run_ids);

}  // namespace quendry::mutate
