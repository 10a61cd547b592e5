// The cache around a rendering: keys and names, hits served untouched, what is stored and when,
// and the photos and folders that give none.
#include "app/backends/thumbs/image_cache.h"
#include "engine/platform/sha256.h"

#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/decode/testing/image_gen.h"
#include "engine/platform/file_id.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::thumbs {
namespace {

namespace gen = decode::testing;
using quendry::testing::Scratch;

// The source as the scan would record the file now.
ThumbSource scanned(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  // Fields in path, file id, size, modification-time order; a time below zero is recorded as 0.
  return {path, file_id_text(st, path), static_cast<int64_t>(st.st_size), mtime < 0 ? 0 : mtime};
}

std::string put(const Scratch& dir, const std::string& name, const gen::Bytes& bytes) {
  const std::string path = dir / name;
  quendry::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// The right half gets alpha 40, so the PNG carries transparency that the WebP must keep as
// has_alpha.
gen::Rgba half_transparent(uint32_t w, uint32_t h) {
  gen::Rgba px = gen::scene(w, h, 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = w / 2; x < w; ++x) px.at(x, y)[3] = 40;
  return px;
}

// Permission bits only, with the file-type bits masked off; 0 when lstat fails, which matches none
// of the expected modes.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct WebpShape {
  int width = 0, height = 0;
  bool alpha = false, lossy = false;
};
// A zeroed shape when the header cannot be parsed; in WebPBitstreamFeatures, format 1 means lossy,
// 0 mixed and 2 lossless.
WebpShape shape_of(const WebpBytes& b) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(b.data(), b.size(), &f) != VP8_STATUS_OK) return {};
  return {f.width, f.height, f.has_alpha != 0, f.format == 1};
}

// The size and nanosecond time print whole in decimal, a zero size as 0 and a time before 1970
// with its minus sign.
TEST(CacheKey, NamesTheIdentityInPlainDecimalAndHashesIt) {
  const ThumbSource s{"/p/a.jpg", "2049:131", 9270, 1'700'000'000'123'456'789};
  EXPECT_EQ(cache_key(kThumbnail, s), "t4:512:q78:2049:131:9270:1700000000123456789");
  EXPECT_EQ(cache_key(kPreview, s), "pv2:2049:131:9270:1700000000123456789");
  const ThumbSource before_1970{"/p/b.jpg", "2049:132", 0, -5'000'000'000};
  EXPECT_EQ(cache_key(kThumbnail, before_1970), "t4:512:q78:2049:132:0:-5000000000");
  const std::string key = cache_key(kThumbnail, s);
  // sha256_hex must agree with the sha256 plus hex_lower that cache_file_name uses.
  EXPECT_EQ(cache_file_name(key), sha256_hex(key) + ".webp");
  // The path is not part of the key: hard links share an entry.
  ThumbSource link = s;
  link.path = "/elsewhere/link.jpg";
  EXPECT_EQ(cache_key(kThumbnail, link), key);
}

// 100 x 50 into 512: factor min(5.12, 10.24) = 5.12, so 512 x 256; the preview box 2048 gives
// 20.48 and 2048 x 1024. make_folders creates settings and thumbs at 0700, and the file is written
// 0600.
TEST(RenderImage, StoresPrivatelyThenServesTheSameBytesFromTheCache) {
  Scratch dir;
  const std::string photo = put(dir, "a.png", gen::encode_png(half_transparent(100, 50)));
  const std::string folder = dir / "settings/thumbs";
  const RenderAnswer first = render_image(kThumbnail, scanned(photo), folder);
  ASSERT_EQ(first.outcome, RenderOutcome::Rendered);
  EXPECT_EQ(first.file, folder + "/" + cache_file_name(cache_key(kThumbnail, scanned(photo))));
  EXPECT_EQ(mode_of(dir / "settings"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(first.file), 0600u);
  const WebpShape shape = shape_of(*first.bytes);
  EXPECT_EQ(shape.width, 512);
  EXPECT_EQ(shape.height, 256);
  EXPECT_TRUE(shape.alpha);
  EXPECT_TRUE(shape.lossy);
  // Just the cache file: the temporary it was written through is gone after the rename, and the
  // trim deleted nothing under the marks.
  EXPECT_EQ(quendry::testing::names_in(folder).size(), 1u);

  // Same identity, same key, so the stored file's bytes come back as a hit without decoding.
  const RenderAnswer second = render_image(kThumbnail, scanned(photo), folder);
  EXPECT_EQ(second.outcome, RenderOutcome::Hit);
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_EQ(render_thumbnail(scanned(photo), folder), first.bytes);

  // A folder of its own; its key would differ anyway through the pv2: prefix.
  auto preview = render_preview(scanned(photo), dir / "settings/previews");
  ASSERT_TRUE(preview);
  EXPECT_EQ(shape_of(*preview).width, 2048);
  EXPECT_EQ(shape_of(*preview).height, 1024);
}

// A JPEG carries no transparency, and the WebP reports none.
TEST(RenderImage, AnOpaquePhotoHasNoAlphaInItsRendering) {
  Scratch dir;
  const std::string photo = put(dir, "a.jpg", gen::encode_jpeg(gen::scene(100, 50, 2)));
  auto bytes = render_thumbnail(scanned(photo), dir / "thumbs");
  ASSERT_TRUE(bytes);
  const WebpShape shape = shape_of(*bytes);
  EXPECT_FALSE(shape.alpha);
  EXPECT_TRUE(shape.lossy);
}

// A non-empty cache file is returned as it is, never checked to be WebP, and a hit writes nothing,
// so the planted time of 1000000000 s and 5 ns survives.
TEST(RenderImage, APlantedCacheFileIsServedUnchangedAndNotTouched) {
  Scratch dir;
  const std::string photo = put(dir, "a.png", gen::encode_png(gen::scene(40, 30, 1)));
  const std::string folder = dir / "thumbs";
  const std::string file = folder + "/" + cache_file_name(cache_key(kThumbnail, scanned(photo)));
  quendry::testing::write_file(file, "not a webp at all");
  const struct timespec old_times[2] = {{1'000'000'000, 5}, {1'000'000'000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  auto bytes = render_thumbnail(scanned(photo), folder);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "not a webp at all");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
}

TEST(RenderImage, AnEmptyCacheFileIsAMissAndIsReplaced) {
  Scratch dir;
  const std::string photo = put(dir, "a.png", gen::encode_png(gen::scene(40, 30, 1)));
  const std::string folder = dir / "thumbs";
  const std::string file = folder + "/" + cache_file_name(cache_key(kThumbnail, scanned(photo)));
  // Zero bytes fail the hit's non-empty check, so the photo is rendered and the empty file
  // replaced through the temporary.
  quendry::testing::write_file(file, "");
  const RenderAnswer a = render_image(kThumbnail, scanned(photo), folder);
  EXPECT_EQ(a.outcome, RenderOutcome::Rendered);
  EXPECT_EQ(quendry::testing::read_file(file), std::string(a.bytes->begin(), a.bytes->end()));
}

TEST(RenderImage, AFileThatIsNoLongerTheRecordedOneIsRenderedButNotStored) {
  Scratch dir;
  const std::string photo = put(dir, "a.png", gen::encode_png(gen::scene(40, 30, 1)));
  struct Case {
    const char* what;
    ThumbSource source;
  };
  // Each copy differs from the file on disk in one field, so the read photo is not the recorded
  // one: it is rendered but not stored, and since that check comes before make_folders, not even
  // the folder appears.
  ThumbSource other_id = scanned(photo), other_size = scanned(photo), other_time = scanned(photo);
  other_id.file_id = "1:2";
  other_size.size_bytes += 1;
  other_time.mtime_ns -= 1;
  const Case cases[] = {{"file id", other_id}, {"size", other_size}, {"mtime", other_time}};
  for (const Case& c : cases) {
    const RenderAnswer a = render_image(kThumbnail, c.source, dir / "thumbs");
    EXPECT_EQ(a.outcome, RenderOutcome::RenderedUnstored) << c.what;
    ASSERT_TRUE(a.bytes) << c.what;
    EXPECT_EQ(shape_of(*a.bytes).width, 512) << c.what;
    EXPECT_FALSE(quendry::testing::exists_nofollow(dir / "thumbs")) << c.what;
  }
}

// Each case ends before make_folders, so settings is never created.
TEST(RenderImage, PhotosThatCannotBeReadOrDecodedAnswerNoneAndWriteNothing) {
  Scratch dir;
  const std::string fifo = dir / "fifo.jpg";  // must not hang the caller
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Plain text under a .jpg name: the format is judged by content, so decoding fails.
  const std::string text = put(dir, "notes.jpg", gen::Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::string heic =
      put(dir, "a.heic", gen::Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                    0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  const std::string folder_target = put(dir, "folder.jpg", gen::encode_jpeg(gen::scene(8, 8, 1)));
  // The link leads to a decodable JPEG, yet the answer is None, not RenderedUnstored: the photo
  // read does not follow a symbolic link.
  const std::string link = dir / "link.jpg";
  ASSERT_EQ(::symlink(folder_target.c_str(), link.c_str()), 0);
  const ThumbSource cases[] = {
      {dir / "missing.jpg", "1:1", 10, 10}, {fifo, "1:2", 0, 0},   scanned(text), scanned(heic),
      {dir.path(), "1:3", 4096, 0},         {link, "1:4", 10, 10},  // the scan records resolved
                                                                    // paths
  };
  for (const ThumbSource& s : cases) {
    // A folder two levels deep: either level appearing would mean something was stored.
    const RenderAnswer a = render_image(kThumbnail, s, dir / "settings/thumbs");
    EXPECT_EQ(a.outcome, RenderOutcome::None) << s.path;
    EXPECT_FALSE(a.bytes) << s.path;
  }
  EXPECT_FALSE(quendry::testing::exists_nofollow(dir / "settings"));
}

TEST(RenderImage, AFolderThatCannotBeWrittenAnswersNoneForMissesAndStillServesHits) {
  // Only root can switch to uid and gid 65534 in the child, a user who may read the 0644 photos
  // and cache file but not write in the root-owned 0755 folder.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  Scratch dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string photo = put(dir, "a.png", gen::encode_png(gen::scene(40, 30, 1)));
  const std::string cached = put(dir, "b.png", gen::encode_png(gen::scene(40, 30, 2)));
  ASSERT_EQ(::chmod(photo.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(cached.c_str(), 0644), 0);
  const std::string folder = dir / "thumbs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);  // root's, and nobody may write in it
  const std::string hit = folder + "/" + cache_file_name(cache_key(kThumbnail, scanned(cached)));
  quendry::testing::write_file(hit, "served as it is");
  ASSERT_EQ(::chmod(hit.c_str(), 0644), 0);
  const ThumbSource miss_source = scanned(photo), hit_source = scanned(cached);
  const std::string report = quendry::testing::in_child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("cannot drop root");
    // The miss renders but cannot store, and a failed store answers None like any other failure.
    const RenderAnswer miss = render_image(kThumbnail, miss_source, folder);
    // The hit needs only a read, so it is served despite the folder.
    const RenderAnswer served = render_image(kThumbnail, hit_source, folder);
    std::string out = miss.outcome == RenderOutcome::None ? "miss:none" : "miss:answered";
    out += served.bytes ? " hit:" + std::string(served.bytes->begin(), served.bytes->end())
                        : " hit:none";
    return out;
  });
  EXPECT_EQ(report, "miss:none hit:served as it is");
  EXPECT_EQ(quendry::testing::names_in(folder).size(), 1u);  // no temporary left either
}

// The 600 MiB sparse old.webp plus the new file exceed the 512 MiB high mark; old.webp, at 1000 s,
// is the oldest and goes first, leaving far less than the low mark, so the fresh file stays.
TEST(RenderImage, AWriteTrimsTheFolderKeepingTheNewestFile) {
  Scratch dir;
  const std::string folder = dir / "thumbs";
  const std::string old_big = folder + "/old.webp";
  quendry::testing::write_file(old_big, "x");
  ASSERT_EQ(::truncate(old_big.c_str(), 600 * 1024 * 1024), 0);  // sparse
  const struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_big.c_str(), old_times, 0), 0);
  const std::string photo = put(dir, "a.png", gen::encode_png(gen::scene(40, 30, 1)));
  const RenderAnswer a = render_image(kThumbnail, scanned(photo), folder);
  ASSERT_EQ(a.outcome, RenderOutcome::Rendered);
  EXPECT_FALSE(quendry::testing::exists_nofollow(old_big));
  EXPECT_TRUE(quendry::testing::exists_nofollow(a.file));
}

}  // namespace
}  // namespace quendry::thumbs
