// What a copy run writes into the journal: its intent, then each file's progress, with the identity
// of each destination file when it is created. Copy rows never block anything: the copies that
// never finished are reported (copy_leftovers.h), not resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/journal/journal_states.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// Records the run and one planned row per source (a source already recorded for this run gets a
// fresh planned row), in one immediate transaction on the lease's connection. On failure
// nothing is committed.
Result<void, JournalError> journal_copy_intent(const Journal& journal, RunLease& lease,
                                               const std::string& dest_dir,
                                               const std::vector<std::string>& sources);

// The file a copy created at its destination, read from the descriptor that created it: its file
// id, its birth time where the file system keeps one, and the id of the folder it was made in. A
// copy left unfinished is that copy's own partial file only while its path still names this
// file: a file made anew at the name later (even one given the same inode number) is another.
struct CopyDestinationIdentity {
  std::string file_id;
  std::optional<int64_t> birth_ns;
  std::optional<std::string> folder_id;
  bool operator==(const CopyDestinationIdentity&) const = default;
};

// The table of destination identities, made when missing by the first write that records one;
// journals written before it read as having recorded none.
extern const char* const kCopyDestinationsSchema;

// Records that a file's copy began: the row goes to "copying" with the destination's name, as
// set_copy_state does, and the destination's identity is recorded with it in the same immediate
// transaction on the lease's connection, so that both stand in the journal before any byte is
// written to the file. At best, like set_copy_state: when the identity cannot be written (or there
// is none), "copying" and the name are recorded without it.
void set_copy_started(const Journal& journal, RunLease& lease, const std::string& source_path,
                      const std::string& dest_path,
                      const std::optional<CopyDestinationIdentity>& identity);

// Records one file's copy progress at best: without the lease for this journal nothing is
// written, and failures are swallowed. An absent destination keeps the recorded one; the detail
// is always replaced (absent clears it).
void set_copy_state(const Journal& journal, RunLease& lease, const std::string& source_path,
                    CopyState target, const std::optional<std::string>& dest_path,
                    const std::optional<std::string>& detail);

}  // namespace quendry::mutate
