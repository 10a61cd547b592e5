// The thumbnail and preview cache: one photo to WebP bytes, kept as one file per rendering in a
// cache folder named by the photo's identity, so that a photo is decoded once and afterwards
// served by one file read. Every failure answers none and reports nothing; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/backends/thumbs/picture.h"
#include "app/backends/thumbs/rendering.h"
#include "app/backends/thumbs/thumb_source.h"

namespace quendry::thumbs {

using WebpBytes = std::vector<uint8_t>;

// The 512 x 512 thumbnail (quality 78) and the 2048 x 2048 preview (quality 85) of `source`,
// from the cache file in `folder` when there is one, else rendered, stored and trimmed.
std::optional<WebpBytes> render_thumbnail(const ThumbSource& source,
                                          const std::string& folder) noexcept;
std::optional<WebpBytes> render_preview(const ThumbSource& source,
                                        const std::string& folder) noexcept;

enum class RenderOutcome {
  Hit,               // the cache file's bytes, unchanged
  Rendered,          // rendered and stored
  RenderedUnstored,  // rendered from a file that is no longer the one the scan recorded
  None,
};

struct RenderOptions {
  bool read_cache = true;  // false: render even when a cache file exists
  Reduction reduction = Reduction::Allow;
  // Sees the upright RGBA pixels just before they are encoded.
  std::function<void(const decode::RgbaImage&)> on_picture;
};

struct RenderAnswer {
  RenderOutcome outcome = RenderOutcome::None;
  std::optional<WebpBytes> bytes;  // none exactly when the outcome is None
  std::string file;                // the cache file's path
};

// The rendering both operations share, with the steps a developer tool and tests look into.
RenderAnswer render_image(const Rendering& rendering, const ThumbSource& source,
                          const std::string& folder, const RenderOptions& options = {}) noexcept;

}  // namespace quendry::thumbs
