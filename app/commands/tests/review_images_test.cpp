// The page's pictures of the current review: rendered into the state's own cache folders, and
// none without a review or for an item the review does not hold.
#include "app/commands/review_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/commands/tests/scanned_engine.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

// Returns true at the first regular file anywhere below folder; a folder that cannot be opened
// sets ec and yields false.
bool holds_a_file(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) return true;
  return false;
}

TEST(ReviewImagesTest, PicturesOfTheCurrentReviewComeFromTheStatesCaches) {
  quendry::testing::Scratch dir;
  const std::string root = dir / "lib";
  // Both library files hold the same encoded picture.
  const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 7), 90);
  for (const char* name : {"/a.jpg", "/b.jpg"}) fixtures::write_file(root + name, bytes);
  // Settings and data folders differ, so the caches checked below belong to the state.
  auto state = std::move(AppState::open(dir / "s", dir / "d")).value();
  state->set_library(root);
  // No review is stored yet, so no picture can be rendered even for item 0.
  EXPECT_EQ(render_review_image(*state, ReviewImage::Thumbnail, 0), std::nullopt);

  std::shared_ptr<backends::EngineBackend> engine;
  ASSERT_NO_FATAL_FAILURE(testing::scan_engine(dir / "d", root, 1, engine));
  ASSERT_TRUE(state->store_review(state->library_generation(), engine));
  auto detail = engine->group_detail(0);
  ASSERT_TRUE(detail.ok());
  ASSERT_FALSE(detail->members.empty());
  // The first member's id, so the item is surely one the review holds.
  const uint64_t item = detail->members.front().item_id;

  for (const auto kind : {ReviewImage::Thumbnail, ReviewImage::Preview}) {
    const auto webp = render_review_image(*state, kind, item);
    ASSERT_TRUE(webp.has_value());
    // A WebP file begins with "RIFF", then a four-byte size, then "WEBP" at byte 8.
    EXPECT_EQ(webp->substr(0, 4), "RIFF");
    EXPECT_EQ(webp->substr(8, 4), "WEBP");
  }
  // Rendering both kinds leaves files in both cache folders.
  EXPECT_TRUE(holds_a_file(state->thumbs_dir()));
  EXPECT_TRUE(holds_a_file(state->previews_dir()));
  // An item the review does not hold gives no picture rather than an error.
  EXPECT_EQ(render_review_image(*state, ReviewImage::Preview, item + 1000), std::nullopt);
}

}  // namespace
}  // namespace quendry::commands
