// Where a removal run's library was when it ran: its folder and that folder's stable file id (the
// identity of the volume its photos were on comes with it). A library on a disk that comes back at
// another mount point, or is reached at a second place of the same device, is the same library,
// since its folder keeps its id; the paths its runs recorded are then looked for under the folder
// where it is now.
//
// Journals written before the record existed hold no place for their runs: their paths are taken
// as they stand. The table is made by the first run that records its place.
#pragma once

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/library_moves.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

extern const char* const kRunPlacesSchema;

struct RunPlace {
  std::string run_id;
  std::string library_root;  // canonical, as the run resolved it
  std::string volume_id;     // the volume part of the folder's id
  std::string root_file_id;  // the folder's stable file id
  bool operator==(const RunPlace&) const = default;
};

// Records the journal's run's place, in its own transaction on the lease's connection. A run
// records it after its plan and before it touches any file.
Result<void, JournalError> record_run_place(const Journal& journal, RunLease& lease,
                                            const std::string& library_root,
                                            const std::string& root_file_id);

// The place of every run that recorded one, in run id order, read on the journal's own connection;
// none for a journal written before places were recorded.
Result<std::vector<RunPlace>, JournalError> run_places(Journal& journal);

// What the recorded places say of the folder at `current_root` (canonical), among the places
// that name it (the same stable file id, in any of its forms) under another path.
struct PlacesNow {
  // Those where no folder with that id is any longer (the disk came back elsewhere), and those
  // where the folder still is on the device of `current_root_st` (the same disk reached at two
  // places: a bind mount, or a mount point that lingers): their runs are this library's, and the
  // paths they recorded are read where it is now.
  std::vector<LibraryMove> moves;
  // The runs of those where a folder with that id still is on another device: another copy of
  // the library (a disk image attached beside its original, same file system identity and
  // inodes), whose runs are that copy's.
  std::set<std::string> runs_of_another_copy;
};
PlacesNow places_now(const std::vector<RunPlace>& places, const std::string& current_root,
                     const std::string& current_root_id, const struct stat& current_root_st);

}  // namespace quendry::mutate
