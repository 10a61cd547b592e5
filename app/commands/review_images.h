// The page's pictures of the current review: a photo's thumbnail or preview, from the caches in
// the settings folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/app_state.h"

namespace quendry::commands {

enum class ReviewImage { Thumbnail, Preview };

// The WebP bytes of item `item_id` of the current review, or none when there is no review, no
// such item or no picture of it. The review is held only while the photo's identity is read,
// never while rendering.
std::optional<std::string> render_review_image(const AppState& state, ReviewImage image,
                                               std::uint64_t item_id);

}  // namespace quendry::commands
