// Opening a file whose bytes will be read: non-blocking, and only when it is a regular file.
// A FIFO or device put where a photo was must never hang a run that holds the lease.
#pragma once

#include <sys/stat.h>

#include <string>

#include "engine/mutate/verify/read_error.h"
#include "engine/platform/result.h"
#include "engine/platform/unique_fd.h"

namespace quendry::mutate {

enum class LastComponent { follow, no_follow };

struct RegularFile {
  UniqueFd fd;
  struct stat st {};  // from the open descriptor, not from the path
};

// Opens `path` read-only and O_NONBLOCK, then checks through the descriptor that it is a regular
// file. With `no_follow`, a symbolic link as the last component is refused with
// ReadError::link_not_followed().
Result<RegularFile, ReadError> open_regular_file(const std::string& path, LastComponent last);

}  // namespace quendry::mutate
