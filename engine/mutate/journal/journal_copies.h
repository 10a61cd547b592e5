// What a copy run writes into the journal (its intent, then each file's progress) and the copies
// that never finished. Copy rows never block anything: they are reported, not resolved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/journal/journal_states.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// A copy left in "copying": the source and the destination being written (the folder while no
// name was recorded yet).
struct InterruptedCopy {
  std::string source_path;
  std::string destination;
  bool operator==(const InterruptedCopy&) const = default;
};

// Records the run and one planned row per source (a source already recorded for this run gets a
// fresh planned row), in one immediate transaction on the lease's connection. On failure
// nothing is committed.
Result<void, JournalError> journal_copy_intent(const Journal& journal, RunLease& lease,
                                               const std::string& dest_dir,
                                               const std::vector<std::string>& sources);

// Records one file's copy progress at best: without the lease for this journal nothing is
// written, and failures are swallowed. An absent destination keeps the recorded one; the detail
// is always replaced (absent clears it).
void set_copy_state(const Journal& journal, RunLease& lease, const std::string& source_path,
                    CopyState target, const std::optional<std::string>& dest_path,
                    const std::optional<std::string>& detail);

// The copies of every run still in "copying", in the order SQLite returns them, read on the
// journal's own connection.
Result<std::vector<InterruptedCopy>, JournalError> leftover_copies(Journal& journal);

}  // namespace quendry::mutate
