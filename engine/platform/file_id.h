// The stable file id text "<volume>:<file>" (the file part in decimal: the inode, or on FAT and
// exFAT a key of the file's path below the volume's root): the one form used everywhere a file's
// identity is stored or compared (cache rows, member records, dismissals, plans, the journal). The
// volume is the file system's own identity (volume_id.h), so a library on a disk that comes back
// as another device, or at another mount point, keeps its ids. Ids stored before carried the
// device number there ("<st_dev>:<st_ino>"), or another text of the same volume
// (volume_text.h); `stored_id_names` and `id_text_names` are the one rule that knows them.
//
// A volume without a name that lasts across mounts gives its files no stable id: no record kept
// beyond its mount could prove it applies. While it stays mounted its files are named by an id of
// that mount alone ("mount-<hex>:<file>", `mounted_file_id_text`), which no later mount is given,
// so that what is stored under it is never matched elsewhere.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/lasting_name.h"
#include "engine/platform/os_error.h"
#include "engine/platform/result.h"
#include "engine/platform/volume_id.h"

namespace quendry {

// The id of the file `st` was read from, to be stored; nothing when its volume or its place
// cannot be read this time. `dirfd` and `name` locate that file as openat(2) does (`name` null:
// `dirfd` itself); the file is opened only O_PATH, which leaves its POSIX locks alone.
std::optional<std::string> stable_file_id_text(const struct stat& st, int dirfd, const char* name);

// The id of the file while its volume stays mounted: the stable id, or on a volume without a
// lasting name the id of this mount alone. Nothing when its volume or its place cannot be read
// this time. Located as for stable_file_id_text.
std::optional<std::string> mounted_file_id_text(const struct stat& st, int dirfd, const char* name);

// Whether an id names a file of one mount alone (its volume had no lasting name).
bool is_mount_file_id(std::string_view id);

// Why a volume has no lasting name, and how long the name it has instead holds.
struct NoLastingName {
  NotLasting why;
  MountNameSpan span;
};

// Why the volume of the file a path names (links followed) has no lasting name; nothing when it
// has one, or cannot be reached this time.
std::optional<NoLastingName> volume_not_lasting(const std::string& path);

// The id to compare with a stored one: the id while mounted, or where the volume cannot be
// reached the device-number form.
std::string file_id_text(const struct stat& st, int dirfd, const char* name);
// The same, the file located by its path.
std::string file_id_text(const struct stat& st, const std::string& path);

// The id while mounted of an open descriptor (fstat); ENODATA when there is none this time.
Result<std::string, OsError> file_id_of_fd(int fd);
// The id while mounted of the file a path names (links followed); ENODATA when there is none this
// time.
Result<std::string, OsError> file_id_of_path(const std::string& path);

// The ids earlier versions stored for the file whose stable id is `id` now, located as for
// stable_file_id_text: the same file part under each earlier text of its volume
// (VolumeId::earlier_texts). Stores kept under them are this file's.
std::vector<std::string> earlier_text_file_ids(const struct stat& st, int dirfd, const char* name,
                                               std::string_view id);

// "<st_dev>:<st_ino>": the form ids had before volumes were named by their identity.
std::string device_number_file_id(const struct stat& st);

// Whether a stored id names the file `st` was read from, whose id is `current`: the same text,
// the same file under another text of its volume (`id_text_names`), or the device-number form of
// it (an id stored before, on a device still attached as it was) where the volume has a lasting
// name: on one without, the device number may have been another disk's.
bool stored_id_names(std::string_view stored, std::string_view current, const struct stat& st);

// Whether a stored id names the file whose id is `current`, from the texts alone: the same text,
// or the same file part under another text of the same volume. A device-number id is judged only
// with the file at hand (stored_id_names).
bool id_text_names(std::string_view stored, std::string_view current);

// The parts of an id: its volume text and its file part (the inode, or the path key on FAT and
// exFAT); nothing for a text of another shape.
struct FileIdParts {
  std::string_view volume;
  uint64_t inode = 0;
};
std::optional<FileIdParts> split_file_id(std::string_view id);

// The canonical absolute path with every link resolved (realpath(3)).
Result<std::string, OsError> canonical_path(const std::string& path);

// The path an open descriptor names now (readlink of /proc/self/fd/N).
Result<std::string, OsError> path_of_fd(int fd);

// Nanoseconds since 1970 of a stat's modification time; 0 for times before 1970.
int64_t mtime_ns_of(const struct stat& st);

}  // namespace quendry
