// The stable file id text "<st_dev>:<st_ino>" (decimal): the one form used everywhere a file's
// identity is stored or compared (cache rows, member records, dismissals, plans, the journal).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry {

std::string file_id_text(const struct stat& st);

// The id of an open descriptor (fstat), never opening anything else.
Result<std::string, OsError> file_id_of_fd(int fd);

// The canonical absolute path with every link resolved (realpath(3)).
Result<std::string, OsError> canonical_path(const std::string& path);

// The path an open descriptor names now (readlink of /proc/self/fd/N).
Result<std::string, OsError> path_of_fd(int fd);

// Nanoseconds since 1970 of a stat's modification time; 0 for times before 1970.
int64_t mtime_ns_of(const struct stat& st);

}  // namespace quendry
