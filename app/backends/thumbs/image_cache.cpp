// render_image. A cache file is replaced whole through a temporary beside it, so a reader at the
// same time sees the old bytes or the new; an empty cache file (a power cut can leave one after
// the rename, since nothing is synced) counts as missing, as no rendering is empty.
#include "app/backends/thumbs/image_cache.h"

#include <string_view>

#include "app/backends/thumbs/cache_trim.h"
#include "app/backends/thumbs/internal/webp_encode.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"
#include "engine/platform/whole_file.h"

namespace quendry::thumbs {
namespace {

// The scan's per-image limit: no photo, and no cache file, is read beyond it.
constexpr uint64_t kReadLimitBytes = 536'870'912;

constexpr mode_t kCacheFolderMode = 0700;  // thumbnails show the user's photos
constexpr mode_t kCacheFileMode = 0600;

// Whether the file just read is the one the key names: a photo restored from the trash may
// have changed its content yet keep inode, size and modification time, and a file replaced
// since the scan has different bytes under the old identity.
bool is_recorded_file(const WholeFile& photo, const ThumbSource& source) {
  return stored_id_names(source.file_id, file_id_text(photo.st, source.path), photo.st) &&
         photo.st.st_size == source.size_bytes &&
         static_cast<int64_t>(photo.bytes.size()) == source.size_bytes &&
         mtime_ns_of(photo.st) == source.mtime_ns;
}

RenderAnswer render_or_throw(const Rendering& rendering, const ThumbSource& source,
                             const std::string& folder, const RenderOptions& options) {
  RenderAnswer answer;
  answer.file = join_path(folder, cache_file_name(cache_key(rendering, source)));
  if (options.read_cache) {
    auto cached = read_whole_file(answer.file, kReadLimitBytes);
    if (cached.ok() && !cached->bytes.empty()) {
      answer.outcome = RenderOutcome::Hit;
      answer.bytes = std::move(cached->bytes);
      return answer;
    }
  }
  auto photo = read_whole_file(source.path, kReadLimitBytes);
  if (!photo.ok()) return answer;
  const bool store = is_recorded_file(*photo, source);
  std::optional<decode::RgbaImage> picture =
      render_picture(photo->bytes, rendering.box, options.reduction);
  if (!picture) return answer;
  photo->bytes = {};
  if (options.on_picture) options.on_picture(*picture);
  std::optional<WebpBytes> webp = encode_webp_lossy(*picture, rendering.quality);
  if (!webp) return answer;
  if (!store) {
    answer.outcome = RenderOutcome::RenderedUnstored;
    answer.bytes = std::move(webp);
    return answer;
  }
  if (!make_folders(folder, kCacheFolderMode).ok()) return answer;
  const std::string_view content(reinterpret_cast<const char*>(webp->data()), webp->size());
  if (!write_file_atomically(
           answer.file, content,
           {.mode = kCacheFileMode, .file_sync = Sync::No, .folder_sync = Sync::No})
           .ok()) {
    return answer;
  }
  evict_image_cache(folder);
  answer.outcome = RenderOutcome::Rendered;
  answer.bytes = std::move(webp);
  return answer;
}

}  // namespace

RenderAnswer render_image(const Rendering& rendering, const ThumbSource& source,
                          const std::string& folder, const RenderOptions& options) noexcept {
  try {
    return render_or_throw(rendering, source, folder, options);
  } catch (...) {  // out of memory, or a tool's callback: answer none, as every failure does
    RenderAnswer none;
    return none;
  }
}

std::optional<WebpBytes> render_thumbnail(const ThumbSource& source,
                                          const std::string& folder) noexcept {
  return render_image(kThumbnail, source, folder).bytes;
}

std::optional<WebpBytes> render_preview(const ThumbSource& source,
                                        const std::string& folder) noexcept {
  return render_image(kPreview, source, folder).bytes;
}

}  // namespace quendry::thumbs
