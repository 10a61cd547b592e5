// Settling a trash call that a killed run left in flight: the disk shows where the photo is (in
// the trash, at its own name, or only under its safety link), so a recovery pass can say so
// instead of giving up. Only the photo's recorded identity counts; names alone prove nothing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/removal/library_moves.h"
#include "engine/mutate/removal/trash_folder_record.h"
#include "engine/platform/fault_points.h"

namespace quendry::mutate {

// The photo as the journal recorded it before the call. Its inode, size and modification time
// find it; a freed inode number is given to the next file made, which may have the same size and
// time, so a file found by them is the photo only when it was born when the photo was (where both
// birth times are known) or else holds the photo's reviewed bytes.
struct RecordedPhoto {
  std::string path;                    // absolute, as the journal keys it
  std::optional<std::string> file_id;  // the stable file id "<volume>:<inode>" (file_id.h)
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::string content_hash;         // SHA-256 as reviewed, 64 lower-case hex digits
  std::optional<int64_t> birth_ns;  // statx btime, recorded with the run's intent
  // The trash folder its run recorded: the one its call was to use (with the intent), or the one
  // it went to (with its arrival). Where this look reaches that folder and it does not hold the
  // photo, or its whole folder is gone from the top a call would use now, no trash beyond reach
  // is in question: the photo left the trash.
  std::optional<TrashFolderRecord> trash = std::nullopt;
};

// What one pass reads of the disk, each part at most once: every trash that could hold a photo
// of the pass, listed into an index by identity (only the trashes on a device one of its photos
// is on), the volumes of the photos' folders, and the names in each folder that may be safety
// links or names a recovery gave. A pass settles and looks up all of its items through one look,
// so that a trash of many thousand entries is read once, not once per item; a file that matched a
// photo on inode, size and time is confirmed (by birth time or bytes) once. A look is for one
// pass only: the disk moves on.
class DiskLook {
 public:
  // `moves`: the library folders the pass's runs recorded that are the library folder now under
  // another path; the photos are looked for where they are now.
  explicit DiskLook(std::vector<LibraryMove> moves = {});
  ~DiskLook();
  DiskLook(const DiskLook&) = delete;
  DiskLook& operator=(const DiskLook&) = delete;

  // A path a run recorded, where it is now.
  std::string path_now(const std::string& recorded) const;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

enum class SettledAs {
  // The photo is in a trash this user owns on its volume, with its .trashinfo; or, where a trash of
  // its disk lies beyond reach and its run recorded the trash its call would use, it is nowhere
  // else and that trash does not hold it: it left the trash.
  Trashed,
  Skipped,  // the photo has a name of its own (it never lost one, or was given one): not trashed
  Unknown,  // the disk does not show where it is: the item stays unresolved
};

struct Settlement {
  SettledAs as = SettledAs::Unknown;
  std::string detail;                      // what was found, for the journal's detail column
  std::optional<std::string> trash_entry;  // the trash entry's path when Trashed and found
  // Trashed: the trash folder that holds it (none where its id cannot be read), or, left, the one
  // its run recorded.
  std::optional<TrashFolderRecord> trash_folder;
  // Skipped: the name the photo was given beside another file that holds its own name (by this
  // look, or by an earlier one that stopped before its record).
  std::optional<std::string> new_name;
  // Unknown: the photo is at its name in no form, in no trash, and under no safety link.
  bool nowhere = false;
  // Skipped: the photo was found at its own name, unchanged.
  bool at_own_name = false;
};

// Looks for the photo on disk and mends what the interrupted call left: writes a missing
// .trashinfo beside a trashed photo, gives the photo a name of its own from its safety link when
// that is its only name (its own name when that is free, else a new one beside the file that has
// it; never over another file), and removes the safety links this program made for it (the link
// name pattern and the recorded identity both match) once the photo has a name of its own on
// disk. A photo that has a name already is given none: at a name an earlier look gave it beside
// another file, or at a name outside what this look reads (moved or renamed by the person, told by
// a link count above its safety links'). Every change is flushed before it answers, so that the
// journal may record the outcome. `hook` is called at crash_point::kAfterRecoveredName.
Settlement settle_interrupted_trash(const RecordedPhoto& photo, DiskLook& look,
                                    const PointHook& hook);
Settlement settle_interrupted_trash(const RecordedPhoto& photo, DiskLook& look);
Settlement settle_interrupted_trash(const RecordedPhoto& photo);

// The trash entry that holds the photo now, found by its recorded identity just as settling
// finds it; nothing when no trash holds it (emptied, or restored from the trash).
std::optional<std::string> trash_entry_of(const RecordedPhoto& photo, DiskLook& look);

// Where a photo that its run recorded as moved to the trash is now, as far as this look reaches.
struct TrashedPhotoNow {
  std::optional<std::string> entry;  // the trash entry that holds it, found as trash_entry_of does
  // No trash this look reached holds it and it is not back at its own name, but a trash of its
  // disk may lie beyond this mount point of now (the library is reached through a bind mount of a
  // folder of the disk, whose top is mounted nowhere else): the run's trash may hold it still.
  // Empty when every trash that could hold it was looked at, or the photo is at its name again.
  std::string out_of_reach;
  // Where that trash would be, for a sentence: its folder and the top it lies at (of the disk, or
  // on btrfs of the subvolume that holds the library). Set with `out_of_reach`.
  std::string out_of_reach_place;
};
// Where the trash folder its run recorded (`photo.trash`) does not hold it, the photo left the
// trash, and no trash beyond reach is in question.
TrashedPhotoNow trashed_photo_now(const RecordedPhoto& photo, DiskLook& look);

// The names in `folder` that are safety link names made for a photo named `photo_name`, by name
// alone, from the look's listing of the folder.
std::vector<std::string> safety_link_names_in(const std::string& folder,
                                              const std::string& photo_name, DiskLook& look);

// Once an item is settled: removes the safety links of the photo's name that are second names of
// the very file now at that name, whatever its size or time (a second name keeps nothing the
// first does not). Answers the notes for the links that stay ("" when none does). `look` is the
// pass's: a word on many files of one folder lists that folder once.
std::string remove_second_names(const RecordedPhoto& photo, DiskLook& look);

// Whether the file `st` was read from, named `name` in the folder `dirfd`, has the recorded
// photo's identity: a regular file under its recorded id, of its recorded size and modification
// time. Settling confirms such a file by birth time or bytes besides.
bool has_recorded_identity(const RecordedPhoto& photo, const struct stat& st, int dirfd,
                           const std::string& name);

// Whether the file `st` was read from, named `name` in the folder `dirfd`, is the recorded photo
// as settling tells it: it has the photo's recorded identity, and it was born when the photo was
// (where both birth times are known) or else holds the photo's reviewed bytes. A file that
// cannot be read proves nothing. Each file is confirmed once a look.
bool is_recorded_photo(const RecordedPhoto& photo, const struct stat& st, int dirfd,
                       const std::string& name, DiskLook& look);

// Whether `link_name` is a safety link name made for a photo named `photo_name`:
// "." + name + ".qrguard-<pid>-<ns>-<attempt>", the name part shortened the way long names are.
bool is_safety_link_name_for(const std::string& link_name, const std::string& photo_name);

// The name given beside another file: "stem (recovered).ext" for the first attempt, then
// "stem (recovered 2).ext" and on, the stem shortened (never within a UTF-8 sequence) so that
// the name fits in NAME_MAX.
std::string recovered_name(const std::string& name, int attempt);

// Whether `candidate` is a name recovered_name gives a photo named `photo_name`, at any attempt.
bool is_recovered_name_for(const std::string& candidate, const std::string& photo_name);

}  // namespace quendry::mutate
