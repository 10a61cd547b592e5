// Reading a whole file that outside input names (a photo, a cache entry): regular files only,
// opened non-blocking so that a FIFO or device in its place cannot hang the reader, and never
// more than a given number of bytes however large the file claims or grows to be.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/result.h"

namespace quendry {

struct WholeFile {
  std::vector<uint8_t> bytes;
  struct stat st {};  // of the descriptor the bytes were read from, taken before the read
};

// The whole file at `path` (not followed when it is a symbolic link), or the reason it was not
// read: the system's text, "not a regular file", or "file of N bytes exceeds the per-image
// limit of L bytes".
Result<WholeFile, std::string> read_whole_file(const std::string& path, uint64_t limit);

}  // namespace quendry
