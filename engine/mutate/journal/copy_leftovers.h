// The copies a run left in "copying", as the disk shows them now. Such a copy is listed while its
// destination path still holds the file that copy created: that file is incomplete. Once that file
// is removed, or the name holds another file (a copy run again, a file the person put there), the
// leftover is settled: recorded as settled beside its row and never looked at again. What the
// disk cannot tell (the folder is not there, another folder stands at its path, a file cannot be
// read) keeps the leftover listed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/library_moves.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// A copy left in "copying": the source and the destination being written (the folder while no
// name was recorded yet), where they are now.
struct InterruptedCopy {
  std::string source_path;
  std::string destination;
  // The paths the copy recorded, where the disk that holds them came back at another mount point;
  // nothing where the path is as recorded.
  std::optional<std::string> recorded_source = std::nullopt;
  std::optional<std::string> recorded_destination = std::nullopt;
  bool operator==(const InterruptedCopy&) const = default;
};

// Why a leftover is settled, stored in `copy_settlements.settled_by`.
enum class CopySettledBy { DestinationRemoved, DestinationReplaced };

// "destination_removed", "destination_replaced".
std::string_view copy_settled_by_text(CopySettledBy by);
std::optional<CopySettledBy> parse_copy_settled_by(std::string_view text);

// The table of settled leftovers, made when missing by the first settlement.
extern const char* const kCopySettlementsSchema;

// One leftover settled.
struct SettledCopy {
  std::string run_id;
  std::string source_path;
  std::string destination;
  CopySettledBy by = CopySettledBy::DestinationRemoved;
  bool operator==(const SettledCopy&) const = default;
};

// The copies of every run still in "copying" and not settled whose destination still holds the
// file the copy created, or may (see above), in the order their intents were written. Read on the
// journal's own connection; nothing is written.
//
// A copy whose identity was recorded is that file by its id (compared as stored ids are) and its
// birth time where both are known, in the folder it was made in. A copy recorded without one (by
// a program before identities were recorded) is listed while anything is at its name, and
// counts as removed when its folder is there without it.
//
// `moves` says where the library folder is now when its disk came back at another mount point
// (journal_run_places.h): a source is then read below the folder now, and a destination on the
// same disk below the disk's mount point now, once the folder there proves by its recorded id to
// be the one the copy made its file in.
Result<std::vector<InterruptedCopy>, JournalError> leftover_copies(
    Journal& journal, const std::vector<LibraryMove>& moves = {});

// Looks at each unsettled leftover (where it is now, as for leftover_copies) and records as
// settled, in one immediate transaction on the lease's connection, those whose file was removed
// or replaced; answers them, in the order of leftover_copies, with the paths the copy recorded.
// On failure nothing is recorded.
Result<std::vector<SettledCopy>, JournalError> settle_copy_leftovers(
    const Journal& journal, RunLease& lease, const std::vector<LibraryMove>& moves = {});

}  // namespace quendry::mutate
