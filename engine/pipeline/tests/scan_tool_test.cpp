// End to end through `quendry-dev scan`: what the walk admits, the rescan from the cache, and
// planted near-duplicates among distinct generated photos coming back as exactly their groups.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::pipeline {
namespace {

using TempDir = quendry::testing::Scratch;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under AddressSanitizer.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature instead.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
// A compiler that has neither check counts as unsanitized.
constexpr bool kSanitized = false;
#endif

// Runs the developer tool (under a time limit) and parses its one line of JSON.
Json scan(const fs::path& root, const fs::path& settings) {
  const std::string out =
      quendry::testing::run_dev({"scan", root.string(), "--settings", settings.string()}).out;
  // Parsing without exceptions gives a discarded value for bad output, which the next check
  // reports along with the text.
  Json j = Json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "output: " << out;
  // An "error" key is the tool's way of reporting a failed scan.
  EXPECT_FALSE(j.contains("error")) << out;
  return j;
}

// Collects the stored paths from every .db file in the settings' caches folder, sorted within each
// file.
std::vector<std::string> cached_paths(const fs::path& settings) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(settings / "caches")) {
    if (e.path().extension() != ".db") continue;
    sqlite3* db = nullptr;
    sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT path FROM files ORDER BY path", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  return out;
}

TEST(ScanToolTest, AdmitsExactlyThePhotoFilesAndRescansFromTheCache) {
  TempDir t;
  const fs::path root = fs::path(t.path()) / "lib";
  // Each seed gives a distinct 40x30 image, so no two files here should group.
  const auto jpeg = [](uint32_t seed) {
    return fixtures::encode_jpeg(fixtures::smooth_image(40, 30, seed), 90);
  };
  const std::vector<std::string> admitted = {"IMG.JPG",     "a.Jpeg",  "b.TIFF",  "B/z.jpg",
                                             "B/sub/y.png", "C/x.gif", "a/w.WEBP"};
  // Seeds start at 101, so IMG.JPG, the first admitted name, gets seed 101.
  uint32_t seed = 100;
  for (const auto& name : admitted)
    ASSERT_TRUE(fixtures::write_file((root / name).string(), jpeg(++seed)));
  // These names must not be admitted even though they hold valid JPEG bytes.
  for (const char* name : {".jpg", "c.jpg.txt", "d.heic", "e.jp\xc3\xa9"})
    ASSERT_TRUE(fixtures::write_file((root / name).string(), jpeg(++seed)));
  // A folder outside holding a copy of IMG.JPG, reached by a link: following it would group.
  ASSERT_TRUE(fixtures::write_file(t.sub("outside/copy.jpg"), jpeg(101)));
  fs::create_directory_symlink(t.sub("outside"), root / "link-out");
  // Neither the link to a file nor the FIFO may be counted, so found stays equal to the admitted
  // list.
  fs::create_symlink(root / "IMG.JPG", root / "linked.jpg");
  ASSERT_EQ(::mkfifo((root / "fifo.jpg").c_str(), 0600), 0);

  const fs::path settings = t.sub("settings");
  Json first = scan(root, settings);
  EXPECT_EQ(first["found"], admitted.size());
  EXPECT_EQ(first["decoded"], admitted.size());
  EXPECT_EQ(first["failed"], 0);
  EXPECT_EQ(first["committed"], admitted.size());
  // No groups means the outside copy was never reached.
  EXPECT_EQ(first["groups"].size(), 0u);
  std::vector<std::string> want;
  for (const auto& name : admitted) want.push_back((root / name).string());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(cached_paths(settings), want);

  // The same settings folder means the same cache, so every file is served from it.
  Json second = scan(root, settings);
  EXPECT_EQ(second["found"], admitted.size());
  EXPECT_EQ(second["decoded"], 0);
  EXPECT_EQ(second["cached"], admitted.size());
  EXPECT_TRUE(second["timings_ms"]["scan"].is_number());
  EXPECT_TRUE(second["timings_ms"]["compare"].is_number());
}

TEST(ScanToolTest, PlantedVariantsAreExactlyTheGroups) {
  // The sanitized build uses 250 distinct photos instead of 2000; one variant is planted per ten
  // photos.
  const uint32_t kDistinct = kSanitized ? 250 : 2000;
  const uint32_t kPlanted = kDistinct / 10;
  TempDir t;
  const fs::path root = fs::path(t.path()) / "library";
  std::vector<fixtures::RgbImage> originals;
  for (uint32_t k = 0; k < kDistinct; ++k) {
    // 64x48 images with seeds k+1, a hundred per folder: d0, d1, and so on.
    originals.push_back(fixtures::smooth_image(64, 48, k + 1));
    const std::string path =
        (root / ("d" + std::to_string(k / 100)) / ("img" + std::to_string(k) + ".jpg")).string();
    ASSERT_TRUE(fixtures::write_file(path, fixtures::encode_jpeg(originals.back(), 90)));
  }
  // Blank frames are identical to each other but featureless: never grouped.
  fixtures::RgbImage blank{64, 48, std::vector<uint8_t>(64 * 48 * 3, 128)};
  for (int k = 0; k < 30; ++k)
    ASSERT_TRUE(fixtures::write_file((root / "blank" / ("b" + std::to_string(k) + ".jpg")).string(),
                                     fixtures::encode_jpeg(blank, 90)));

  std::set<std::set<std::string>> planted;
  std::map<std::string, std::pair<int, int>> shown_size;
  for (uint32_t v = 0; v < kPlanted; ++v) {
    // v < kDistinct/10 keeps 7v below kDistinct, so each original gets at most one variant; for
    // example v=199 gives k=1393, in folder d13.
    const uint32_t k = v * 7 % kDistinct;  // spread over the folders
    const fixtures::RgbImage& img = originals[k];
    const std::string orig =
        (root / ("d" + std::to_string(k / 100)) / ("img" + std::to_string(k) + ".jpg")).string();
    std::string path = (root / "variants" / ("v" + std::to_string(v))).string();
    std::vector<uint8_t> bytes;
    // Five kinds of variant take turns by v % 5: resized, quality 50, rotated with EXIF, PNG copy,
    // and byte-identical copy.
    switch (v % 5) {
      case 0:
        path += "-resized.jpg";
        bytes = fixtures::encode_jpeg(fixtures::resize(img, 48, 36), 90);
        break;
      case 1:
        path += "-q50.jpg";
        bytes = fixtures::encode_jpeg(img, 50);
        break;
      case 2:
        path += "-turned.jpg";
        // The pixels are stored turned, at 48x64; EXIF orientation 6 turns them back for display,
        // so the expected shown size is 64x48.
        bytes = fixtures::encode_jpeg(fixtures::rotate_ccw(img), 90,
                                      fixtures::ExifFields{6, std::nullopt, std::nullopt, false});
        shown_size[path] = {64, 48};
        break;
      case 3:
        path += "-copy.png";
        bytes = fixtures::encode_png(img);
        break;
      case 4: {
        path += "-same.jpg";
        // A byte-for-byte copy of the original file.
        bytes.resize(fs::file_size(orig));
        std::ifstream in(orig, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        break;
      }
    }
    ASSERT_TRUE(fixtures::write_file(path, bytes));
    planted.insert({orig, path});
  }

  Json out = scan(root, t.sub("settings"));
  // For example 2000 + 200 + 30 = 2230 files in the unsanitized build.
  EXPECT_EQ(out["found"], kDistinct + kPlanted + 30);
  EXPECT_EQ(out["failed"], 0);
  EXPECT_EQ(out["skipped_invalid"], 0);
  std::set<std::set<std::string>> found;
  for (const auto& g : out["groups"]) {
    std::set<std::string> members;
    for (const auto& m : g["members"]) {
      members.insert(m["path"].get<std::string>());
      auto size = shown_size.find(m["path"].get<std::string>());
      if (size != shown_size.end()) {
        EXPECT_EQ(m["width"], size->second.first);
        EXPECT_EQ(m["height"], size->second.second);
      }
    }
    for (const auto& e : g["edges"]) {
      EXPECT_LE(e["hamming"].get<int>(), 16);
      // Rotation 0 for the turned variant too shows that its EXIF turn is applied before
      // comparison rather than matched as a rotation.
      EXPECT_EQ(e["rotation"], 0);
    }
    found.insert(members);
  }
  // Matching in both directions means the blanks form no group and every group is exactly one
  // original with its variant.
  EXPECT_EQ(found.size(), planted.size());
  for (const auto& g : planted) EXPECT_TRUE(found.count(g)) << *g.begin() << " + " << *g.rbegin();
  for (const auto& g : found) EXPECT_TRUE(planted.count(g)) << "unplanted: " << *g.begin();
}

}  // namespace
}  // namespace quendry::pipeline
