// The stable file id text "<volume>:<inode>" (the inode in decimal): the one form used
// everywhere a file's identity is stored or compared (cache rows, member records, dismissals,
// plans, the journal). The volume is the file system's own identity (volume_id.h), so a library
// on a disk that comes back as another device, or at another mount point, keeps its ids. Ids
// stored before carried the device number there ("<st_dev>:<st_ino>"); `stored_id_names` still
// knows them.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry {

// The id of the file `st` was read from. `dirfd` and `name` locate that file as openat(2) does
// (`name` null: `dirfd` itself); they are opened only when this process has not met the file's
// device yet.
std::string file_id_text(const struct stat& st, int dirfd, const char* name);
// The same, the file located by its path.
std::string file_id_text(const struct stat& st, const std::string& path);

// The id of an open descriptor (fstat), never opening anything else.
Result<std::string, OsError> file_id_of_fd(int fd);
// The id of the file a path names (links followed).
Result<std::string, OsError> file_id_of_path(const std::string& path);

// "<st_dev>:<st_ino>": the form ids had before volumes were named by their identity.
std::string device_number_file_id(const struct stat& st);

// Whether a stored id names the file `st` was read from, whose id is `current`: the same text, or
// the device-number form of it (an id stored before, on a device still attached as it was).
bool stored_id_names(std::string_view stored, std::string_view current, const struct stat& st);

// The parts of an id: its volume text and its inode; nothing for a text of another shape.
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
