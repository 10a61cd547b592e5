// The two renderings of a photo, their cache keys and cache file names. The key names a
// photo's identity, not its path: hard links share an entry, and a photo that changes size or
// modification time gets a new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/backends/thumbs/thumb_source.h"

namespace quendry::thumbs {

using backends::ThumbSource;

struct Rendering {
  std::string_view key_prefix;  // fixed texts: they are part of every stored name
  uint32_t box;                 // the picture is fitted into box x box
  int quality;                  // lossy WebP quality
};

inline constexpr Rendering kThumbnail{"t4:512:q78:", 512, 78};
inline constexpr Rendering kPreview{"pv2:", 2048, 85};

// "<prefix><file_id>:<size_bytes>:<mtime_ns>", numbers in plain decimal.
std::string cache_key(const Rendering& rendering, const ThumbSource& source);

// The SHA-256 of the key's bytes in lower-case hexadecimal, then ".webp".
std::string cache_file_name(std::string_view key);

}  // namespace quendry::thumbs
