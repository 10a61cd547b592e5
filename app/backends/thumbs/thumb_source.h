// ThumbSource: one photo's identity as the scan recorded it, which is all the thumbnail and
// preview renderers need to name a cache entry and, on a miss, to fill it.
#pragma once

#include <cstdint>
#include <string>

namespace quendry::backends {

struct ThumbSource {
  std::string path;     // the photo's path as scanned
  std::string file_id;  // the stable file id "<volume>:<inode>" (file_id.h)
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;  // since 1970

  bool operator==(const ThumbSource&) const = default;
};

}  // namespace quendry::backends
