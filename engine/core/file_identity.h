// A file's identity as the scan records it: canonical path, stable id, size and modification
// time, so that a later look can tell whether it is still the same, unchanged file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry::core {

struct FileIdentity {
  std::string path;  // canonical path, invalid UTF-8 replaced by U+FFFD
  std::optional<std::string>
      file_id;  // "<volume>:<inode>" (file_id.h), of this mount alone where the volume has no
                // lasting name; absent when it cannot be read
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;  // 0 for times before 1970

  bool operator==(const FileIdentity&) const = default;
};

// Only a failed canonicalisation or metadata read is an error. Nothing is opened, so a FIFO or
// device under a photo's name cannot hang the caller.
Result<FileIdentity, OsError> stat_file_identity(const std::string& path);

// The same identity for a file that a folder listing showed as a regular file, when the path it
// then has with every link resolved is already known (`canonical_if_regular`, empty if not): one
// lstat there instead of resolving every component again. Anything else found there (a link put
// in its place, an error) is left to stat_file_identity of `path`, so the result is always the
// one stat_file_identity(path) gives.
Result<FileIdentity, OsError> stat_listed_file_identity(const std::string& path,
                                                        const std::string& canonical_if_regular);

}  // namespace quendry::core
