// Settling a trash call that a killed run left in flight: the disk shows where the photo is (in
// the trash, at its own name, or only under its safety link), so a recovery pass can say so
// instead of giving up. Only the photo's recorded identity counts; names alone prove nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quendry::mutate {

// The photo as the journal recorded it before the call.
struct RecordedPhoto {
  std::string path;                    // absolute, as the journal keys it
  std::optional<std::string> file_id;  // "<st_dev>:<st_ino>"
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
};

enum class SettledAs {
  Trashed,  // the photo is in a trash this user owns on its volume, with its .trashinfo
  Skipped,  // the photo has its own name again (or never lost it); nothing was moved
  Unknown,  // the disk does not show where it is: the item stays unresolved
};

struct Settlement {
  SettledAs as = SettledAs::Unknown;
  std::string detail;                      // what was found, for the journal's detail column
  std::optional<std::string> trash_entry;  // the trash entry's path when Trashed
};

// Looks for the photo on disk and mends what the interrupted call left: writes a missing
// .trashinfo beside a trashed photo, gives the photo its name back from its safety link when that
// is its only name (never over another file), and removes the safety links this program made for
// it (the link name pattern and the recorded identity both match) once the photo has a name of
// its own. Every change is flushed before it answers, so that the journal may record the outcome.
Settlement settle_interrupted_trash(const RecordedPhoto& photo);

// Whether `link_name` is a safety link name made for a photo named `photo_name`:
// "." + name + ".qrguard-<pid>-<ns>-<attempt>", the name part shortened the way long names are.
bool is_safety_link_name_for(const std::string& link_name, const std::string& photo_name);

}  // namespace quendry::mutate
