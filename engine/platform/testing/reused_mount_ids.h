// Test support: on any kernel, the answers of a kernel that gives a freed mount id to the next
// mount (before 6.8, as Debian 12's 6.1): statx never answers the unique mount id, and gives the
// reusable one in its place, as such a kernel does when asked for an id it does not know.
#pragma once

#include <sys/stat.h>

#include "engine/platform/syscalls.h"

namespace quendry::testing {

inline int statx_without_unique_mount_id(int dirfd, const char* path, int flags, unsigned mask,
                                         struct statx* sx) {
  return sys::real_table().statx(dirfd, path, flags, mask & ~sys::kStatxMntIdUnique, sx);
}

// `table` with statx answering as such a kernel does.
inline sys::Table without_unique_mount_ids(sys::Table table) {
  table.statx = statx_without_unique_mount_id;
  return table;
}

}  // namespace quendry::testing
