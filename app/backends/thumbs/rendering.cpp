// Cache keys and names.
#include "app/backends/thumbs/rendering.h"

#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"

namespace quendry::thumbs {

// Colon-joined; std::to_string keeps mtime_ns's sign, so -5000000000 (before 1970) still yields
// its own key.
std::string cache_key(const Rendering& rendering, const ThumbSource& source) {
  std::string key(rendering.key_prefix);
  key += source.file_id;
  key += ':';
  key += std::to_string(source.size_bytes);
  key += ':';
  key += std::to_string(source.mtime_ns);
  return key;
}

// SHA-256 gives 32 bytes, 64 hex characters, so every key becomes one flat name of fixed length.
std::string cache_file_name(std::string_view key) {
  const auto digest = sha256(key);
  std::string name;
  hex_lower(digest, name);
  name += ".webp";
  return name;
}

}  // namespace quendry::thumbs
