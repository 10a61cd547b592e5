// SHA-256 of a file's content, streamed through one 64 KiB buffer.
#pragma once

#include <cstddef>
#include <string>

#include "engine/mutate/verify/read_error.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

inline constexpr size_t kHashChunkBytes = 65536;

// The digest of the file at `path` (links followed) as 64 lower-case hex digits. Refuses what is
// not a regular file; the first open or read error is the answer.
Result<std::string, ReadError> sha256_file(const std::string& path);

// The digest of an open file's bytes from its current position to its end.
Result<std::string, ReadError> sha256_open_file(int fd);

}  // namespace quendry::mutate
