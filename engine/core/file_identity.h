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
  std::string path;                    // canonical path, invalid UTF-8 replaced by U+FFFD
  std::optional<std::string> file_id;  // "<st_dev>:<st_ino>"; absent when it cannot be read
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;  // 0 for times before 1970

  bool operator==(const FileIdentity&) const = default;
};

// Only a failed canonicalisation or metadata read is an error. Nothing is opened, so a FIFO or
// device under a photo's name cannot hang the caller.
Result<FileIdentity, OsError> stat_file_identity(const std::string& path);

}  // namespace quendry::core
