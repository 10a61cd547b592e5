// A file's birth time (statx btime): when its inode was made, in nanoseconds since 1970, where the
// file system keeps one. A freed inode number is given to the next file made; its birth time is
// not, so the two together tell a file from the one that had its number before.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quendry {

// The birth time of `path` relative to the folder `dirfd` (a link in the last component is not
// followed; an empty path is `dirfd` itself), while it is still inode `ino`. Nothing when the
// file system keeps no birth time, the call fails, or another inode is there now.
std::optional<int64_t> birth_ns_of(int dirfd, const std::string& path, ino_t ino);

}  // namespace quendry
