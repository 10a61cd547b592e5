// Trimming a thumbnail or preview cache folder back under its budget, oldest files first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendry::thumbs {

// A trim starts only when the folder holds more than the high mark and stops as soon as it
// holds at most the low mark, so the writes after a trim trim nothing for a while.
inline constexpr uint64_t kCacheHighMark = 536'870'912;  // 512 MiB
inline constexpr uint64_t kCacheLowMark = 402'653'184;   // 384 MiB

struct TrimReport {
  std::vector<std::string> deleted;  // file names, in the order they were deleted
  uint64_t remaining_bytes = 0;      // the folder's size as the trim counted it at its end
};

// Counts every entry directly in `folder` that is neither a folder nor a symbolic link, by the
// size and modification time its lstat reports, whatever its name. Above the high mark, deletes
// the oldest (equal times in listing order) until the count is at most the low mark or the
// entries run out. A folder that cannot be listed, an entry that cannot be read and a deletion
// that fails are passed over. Never throws.
TrimReport trim_cache_folder(const std::string& folder) noexcept;

// The trim run after every cache write, its report dropped.
void evict_image_cache(const std::string& folder) noexcept;

}  // namespace quendry::thumbs
