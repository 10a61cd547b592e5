// A trash record a stopped call left without its file. A move to the trash writes the photo's
// .trashinfo first, which reserves the entry's name, and only then renames the photo into the
// trash; a run stopped between the two leaves the record alone. No desktop lists it, but it keeps
// the name taken, and the next photo of that name would go in as "<stem>.2.<ext>". Once a
// recovery pass has found the photo at its own name, unchanged, it deletes such a record, and
// only one that everything on disk shows to be that call's: a record the person or another
// program made, or one of another photo, stays.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/sqlite.h"

namespace quendry::mutate {

// When the stopped call can have written its record, in nanoseconds since 1970: from the run's
// start to the moment the recovery pass took the run lease. A record modified outside it was
// written before the run, or after it by someone else.
struct RecordWindow {
  int64_t from_ns = 0;
  int64_t to_ns = 0;
};

// Deletes the records in the trash that a call for the photo now at `photo_path` (its own name,
// where it was found unchanged) would use, that the call, made from `recorded_folder`, left:
// each one the trash's info/ folder holds under a name the call would give the photo, a regular
// file of this user's with mode 0600, modified within `window`, whose Path= names the photo's own
// path, and whose entry in files/ does not exist. The trash must be this user's and on the photo's
// volume. Answers the paths of the records deleted; none when there was none, or none could be
// deleted (the record is harmless where it is: a failure here is no failure of the pass).
std::vector<std::string> delete_leftover_records(const std::string& photo_path,
                                                 const std::string& recorded_folder,
                                                 const RecordWindow& window);

// The recovery pass's side: the window of each run, read once from the journal the pass holds
// the lease of.
class LeftoverRecords {
 public:
  // `db`: the lease's connection, inside the pass's transaction. `lease_taken_ns`: when the pass
  // took the lease.
  LeftoverRecords(const sqlite::Connection& db, int64_t lease_taken_ns);

  // A `trashing` row of run `run_id`, for the photo the run recorded at `recorded_path`, settled
  // at its own name `path_now`, unchanged: deletes the records its call left, and answers the
  // note for the row's detail ("" when none was deleted).
  std::string settled_at_own_name(const std::string& run_id, const std::string& recorded_path,
                                  const std::string& path_now);

 private:
  std::optional<RecordWindow> window_of(const std::string& run_id);

  const sqlite::Connection& db_;
  int64_t lease_taken_ns_;
  std::map<std::string, std::optional<RecordWindow>> windows_;
};

}  // namespace quendry::mutate
