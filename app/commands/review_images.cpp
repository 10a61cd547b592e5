/*
 * Asks the current review for one item's source, then renders a WebP thumbnail or preview into the
 * matching cache folder and returns its bytes as a string.
 */
#include "app/commands/review_images.h"

#include "app/backends/review_backend.h"
#include "app/backends/thumbs/image_cache.h"

namespace quendry::commands {

std::optional<std::string> render_review_image(const AppState& state, ReviewImage image,
                                               std::uint64_t item_id) {
  std::optional<backends::ThumbSource> source;
  // No review and no such item both leave `source` empty, so both end at the next line.
  if (auto review = state.current_review()) source = (*review)->thumb_source(item_id);
  if (!source) return std::nullopt;
  const auto webp = image == ReviewImage::Thumbnail
                        ? thumbs::render_thumbnail(*source, state.thumbs_dir())
                        : thumbs::render_preview(*source, state.previews_dir());
  if (!webp) return std::nullopt;
  return std::string(webp->begin(), webp->end());
}

}  // namespace quendry::commands
