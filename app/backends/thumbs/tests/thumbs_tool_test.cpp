// `quendry-dev thumb` and `trim-cache` as real processes, checked with the WebP tools: sizes,
// keys from the file's stat data, byte equality with cwebp, the photos that give none, and
// writers racing a reader.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/backends/thumbs/tests/independent_area_average.h"
#include "engine/decode/testing/image_gen.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sha256.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::thumbs {
namespace {

namespace gen = decode::testing;
using quendry::testing::Scratch;

using ProcessRun = quendry::testing::ChildRun;

// Runs a program (found on PATH); its standard error is kept with its exit code.
ProcessRun run(const std::vector<std::string>& args) {
  return quendry::testing::run_program(args);
}

// Runs the dev tool with these arguments and keeps its output and exit code as run does.
ProcessRun dev(const std::vector<std::string>& args) {
  return quendry::testing::run_dev(args);
}

Json parse(const ProcessRun& r) {
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing. The
  // EXPECT records the failure and lets the test go on.
  Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

std::string put_photo(const Scratch& dir, const std::string& name, const gen::Bytes& bytes) {
  const std::string path = dir / name;
  quendry::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

std::pair<int, int> webp_size(const std::string& path) {
  const std::string b = quendry::testing::read_file(path);
  int w = 0, h = 0;
  WebPGetInfo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &w, &h);
  return {w, h};
}

// Each test gets a fresh scratch folder. settings_ is declared after dir_, so dir_ already exists
// when settings_ is built from it. SetUp only checks that the tools run and creates no settings
// folder.
class ThumbTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quendry::testing::dev_tool_present()) GTEST_FAIL() << quendry::testing::kDevToolMissing;
    if (run({"webpinfo", "-version"}).exit_code != 0) GTEST_FAIL() << "webpinfo missing";
  }
  Scratch dir_;
  std::string settings_ = dir_ / "settings";
};

TEST_F(ThumbTool, SizesFormatAndAlphaAsWebpinfoReadsThem) {
  gen::Rgba transparent = gen::scene(100, 50, 3);
  for (uint32_t y = 0; y < 50; ++y) transparent.at(10, y)[3] = 0;
  auto jpeg_turned = [](uint16_t o) {
    return gen::encode_jpeg(gen::solid(4000, 3000, 50, 90, 130),
                            {.exif = gen::exif_block(false, {gen::orientation_short(false, o)})});
  };
  struct Case {
    const char* name;
    gen::Bytes bytes;
    std::pair<int, int> thumb, preview;
    bool alpha;
  };
  // The sizes follow the box fit. 4000 × 3000 gives 512 × 384 and 2048 × 1536, and orientations 5
  // to 8 swap the sides. 100 × 50 is enlarged to 512 × 256. For 1024 × 5, the preview gets 5 ×
  // 2048 / 1024 = 10 rows, and the thumbnail gets 2.5 rows, rounded up to 3.
  const Case cases[] = {
      {"big.jpg",
       gen::encode_jpeg(gen::solid(4000, 3000, 50, 90, 130)),
       {512, 384},
       {2048, 1536},
       false},
      {"o5.jpg", jpeg_turned(5), {384, 512}, {1536, 2048}, false},
      {"o6.jpg", jpeg_turned(6), {384, 512}, {1536, 2048}, false},
      {"o7.jpg", jpeg_turned(7), {384, 512}, {1536, 2048}, false},
      {"o8.jpg", jpeg_turned(8), {384, 512}, {1536, 2048}, false},
      {"small.png",
       gen::encode_png(gen::scene(100, 50, 3), {.color = gen::PngColor::Rgb}),
       {512, 256},
       {2048, 1024},
       false},
      {"alpha.png", gen::encode_png(transparent), {512, 256}, {2048, 1024}, true},
      {"tall.png",
       gen::encode_png(gen::solid(1, 100000, 9, 9, 9), {.color = gen::PngColor::Rgb}),
       {1, 512},
       {1, 2048},
       false},
      {"wide.png",
       gen::encode_png(gen::solid(1024, 5, 9, 9, 9), {.color = gen::PngColor::Rgb}),
       {512, 3},
       {2048, 10},
       false},
  };
  for (const Case& c : cases) {
    const std::string photo = put_photo(dir_, c.name, c.bytes);
    // Each photo is rendered as a thumbnail and again with --preview, and each output must be a
    // lossy WebP of the expected size.
    for (bool preview : {false, true}) {
      std::vector<std::string> args{"thumb", photo, "--settings", settings_};
      if (preview) args.push_back("--preview");
      const ProcessRun r = dev(args);
      ASSERT_EQ(r.exit_code, 0) << c.name << r.out;
      const std::string file = parse(r)["file"];
      EXPECT_EQ(webp_size(file), preview ? c.preview : c.thumb) << c.name;
      const ProcessRun info = run({"webpinfo", file});
      EXPECT_EQ(info.exit_code, 0) << c.name;
      EXPECT_NE(info.out.find("No error detected."), std::string::npos) << c.name;
      EXPECT_NE(info.out.find("Format: Lossy"), std::string::npos) << c.name;
      // An ALPH chunk must appear exactly when the case expects alpha, which here is only the PNG
      // with a transparent column.
      EXPECT_EQ(info.out.find("Chunk ALPH") != std::string::npos, c.alpha) << c.name;
    }
  }
}

TEST_F(ThumbTool, CwebpGivenTheDumpedPixelsWritesTheCacheFileByteForByte) {
  // The x + y alpha ramp in the 100 × 100 corner brings the alpha path into the byte comparison.
  gen::Rgba px = gen::scene(640, 480, 11);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) px.at(x, y)[3] = static_cast<uint8_t>(x + y);
  const std::string photos[] = {put_photo(dir_, "a.jpg", gen::encode_jpeg(px)),
                                put_photo(dir_, "b.png", gen::encode_png(px))};
  for (const std::string& photo : photos) {
    for (bool preview : {false, true}) {
      const std::string pam = dir_ / "dump.pam", ours = dir_ / "cwebp.webp";
      std::vector<std::string> args{"thumb", photo, "--settings", settings_, "--dump-rgba", pam};
      if (preview) args.push_back("--preview");
      const ProcessRun r = dev(args);
      ASSERT_EQ(r.exit_code, 0) << r.out;
      ASSERT_EQ(parse(r)["outcome"], "rendered");
      // The dump holds the pixels just before encoding, as PAM. cwebp at the same quality (78 for
      // thumbnails, 85 for previews) must reproduce the cache file exactly.
      ASSERT_EQ(run({"cwebp", "-quiet", "-q", preview ? "85" : "78", pam, "-o", ours}).exit_code,
                0);
      const std::string cached = quendry::testing::read_file(parse(r)["file"]);
      EXPECT_EQ(quendry::testing::read_file(ours), cached) << photo << " preview " << preview;
      // The JSON must also report the SHA-256 and byte count of what was stored.
      EXPECT_EQ(parse(r)["sha256"], sha256_hex(cached));
      EXPECT_EQ(parse(r)["bytes"], cached.size());
    }
  }
}

// The dump is compared with the area average of the full source, with no reduced decode in
// between. 1000 × 700 into 512 gives 700 × 512 / 1000 = 358.4, so 358 rows. The alpha ramp 255 − x
// / 4 checks that alpha is averaged too.
TEST_F(ThumbTool, TheDumpOfAReducedPngIsItsAreaAverageWithinOneLevel) {
  gen::Rgba px = gen::scene(1000, 700, 12);
  for (uint32_t y = 0; y < px.height; ++y)
    for (uint32_t x = 0; x < px.width; ++x) px.at(x, y)[3] = static_cast<uint8_t>(255 - x / 4);
  const std::string photo = put_photo(dir_, "a.png", gen::encode_png(px));
  const std::string pam = dir_ / "dump.pam";
  ASSERT_EQ(dev({"thumb", photo, "--settings", settings_, "--dump-rgba", pam}).exit_code, 0);
  const std::string dump = quendry::testing::read_file(pam);
  const std::string header =
      "P7\nWIDTH 512\nHEIGHT 358\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  ASSERT_EQ(dump.substr(0, header.size()), header);
  const std::vector<double> want = independent_area_average(px, 512, 358);
  // The dump is the header plus 512 × 358 × 4 bytes, with nothing after the pixels.
  ASSERT_EQ(dump.size(), header.size() + want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    ASSERT_LE(std::abs(static_cast<uint8_t>(dump[header.size() + k]) - want[k]), 1.0) << k;
  }
}

// The key joins the thumbnail prefix, file id, size and mtime in nanoseconds, and the cache file
// is named by the key's SHA-256. A hard link shares the inode, hence the id, so it hits the same
// entry.
TEST_F(ThumbTool, KeyComesFromTheStatDataAndHardLinksShareTheEntry) {
  const std::string photo = put_photo(dir_, "a.png", gen::encode_png(gen::scene(60, 40, 2)));
  const std::string old = put_photo(dir_, "1960.png", gen::encode_png(gen::scene(60, 40, 3)));
  // Sets both times to a negative number of seconds, before the epoch.
  const struct timespec t1960[2] = {{-315'619'200, 0}, {-315'619'200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), t1960, 0), 0);
  const std::string link = dir_ / "link.png";
  ASSERT_EQ(::link(photo.c_str(), link.c_str()), 0);

  struct stat st {};
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  const std::string id = file_id_text(st, photo);
  const std::string key =
      "t4:512:q78:" + id + ":" + std::to_string(st.st_size) + ":" +
      std::to_string(int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec);
  const Json first = parse(dev({"thumb", photo, "--settings", settings_}));
  EXPECT_EQ(first["key"], key);
  EXPECT_EQ(first["file"], settings_ + "/thumbs/" + sha256_hex(key) + ".webp");
  EXPECT_EQ(first["outcome"], "rendered");
  const Json via_link = parse(dev({"thumb", link, "--settings", settings_}));
  EXPECT_EQ(via_link["key"], key);
  EXPECT_EQ(via_link["outcome"], "hit");
  const Json preview = parse(dev({"thumb", photo, "--settings", settings_, "--preview"}));
  // The preview key keeps everything after the thumbnail prefix, and its file goes under previews
  // instead of thumbs.
  EXPECT_EQ(preview["key"], "pv2:" + key.substr(std::strlen("t4:512:q78:")));
  EXPECT_EQ(preview["file"],
            settings_ + "/previews/" + sha256_hex(preview["key"].get<std::string>()) + ".webp");

  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  const Json before_1970 = parse(dev({"thumb", old, "--settings", settings_}));
  // A negative mtime contributes 0 to the key.
  EXPECT_EQ(before_1970["key"],
            "t4:512:q78:" + file_id_text(st, old) + ":" + std::to_string(st.st_size) + ":0");
  EXPECT_EQ(before_1970["outcome"], "rendered");

  // An identity given by hand that the file no longer has: rendered, not stored.
  const Json stale = parse(dev({"thumb", photo, "--settings", settings_, "--identity",
                                id + ",1," + std::to_string(st.st_mtim.tv_sec), "--miss"}));
  // The given identity claims a size of 1 byte, which the file lacks, so the picture is rendered
  // but not stored. thumbs still holds two entries: one shared by the photo and its link, and one
  // for the older file.
  EXPECT_EQ(stale["outcome"], "rendered_unstored");
  EXPECT_EQ(quendry::testing::names_in(settings_ + "/thumbs").size(), 2u);
}

TEST_F(ThumbTool, PhotosThatGiveNoneWriteNothing) {
  gen::Rgba big = gen::scene(4000, 3000, 5);
  const gen::Bytes jpeg = gen::encode_jpeg(big, {.quality = 90});
  // A header claiming 30000 x 30000 pixels must be refused before anything that size exists.
  const gen::Bytes huge = gen::png_claiming_size(30000, 30000);
  const std::string huge_path = put_photo(dir_, "huge.png", huge);
  const std::string cases[] = {
      put_photo(dir_, "truncated.jpg", gen::Bytes(jpeg.begin(), jpeg.begin() + 200'000)),
      put_photo(dir_, "a.heic", gen::Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                           0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}),
      huge_path,
      put_photo(dir_, "notes.txt", gen::Bytes{'n', 'o', 't', 'e', 's'}),
  };
  for (const std::string& photo : cases) {
    const ProcessRun r = dev({"thumb", photo, "--settings", settings_});
    EXPECT_EQ(r.exit_code, 1) << photo;
    EXPECT_EQ(parse(r)["outcome"], "none") << photo;
    // 200 × 1024 KiB is far below the 30000 × 30000 × 4 = 3.6 × 10⁹ bytes a decoded picture of
    // that size needs, so its header must be refused before allocation.
    EXPECT_LT(r.max_rss_kib, 200 * 1024) << photo;
  }
  const ProcessRun missing =
      dev({"thumb", dir_ / "missing.jpg", "--settings", settings_, "--identity", "1:2,100,100"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(parse(missing)["outcome"], "none");
  // After nothing but failures, the settings folder was never created, so nothing was written.
  EXPECT_FALSE(quendry::testing::exists_nofollow(settings_));
  // A missing --settings, or an identity whose size is not a number, is a usage error with exit 2.
  EXPECT_EQ(dev({"thumb", "a.jpg"}).exit_code, 2);
  EXPECT_EQ(dev({"thumb", "a.jpg", "--settings", settings_, "--identity", "1:2,x,3"}).exit_code, 2);
}

TEST_F(ThumbTool, TrimCachePrintsTheDeletedNamesAndWhatRemains) {
  const std::string folder = dir_ / "thumbs";
  // Eight sparse 64 MiB files get mtimes 1000 to 1007, so f0 is the oldest. Their 8 × 64 MiB =
  // 536870912 bytes cause no deletion.
  for (int i = 0; i < 8; ++i) {
    const std::string p = folder + "/f" + std::to_string(i) + ".webp";
    quendry::testing::write_file(p, "");
    ASSERT_EQ(::truncate(p.c_str(), 64 << 20), 0);
    const struct timespec t[2] = {{1000 + i, 0}, {1000 + i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
  }
  ProcessRun r = dev({"trim-cache", folder});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"deleted\":[],\"remaining_bytes\":536870912}\n");
  // One more byte, in the newest file, makes the three oldest go, leaving 5 × 64 MiB + 1 =
  // 335544321 bytes. The stray file stays and is counted.
  quendry::testing::write_file(folder + "/stray", "!");
  r = dev({"trim-cache", folder});
  EXPECT_EQ(r.out,
            "{\"deleted\":[\"f0.webp\",\"f1.webp\",\"f2.webp\"],\"remaining_bytes\":335544321}\n");
  // Without a folder, the command is a usage error.
  EXPECT_EQ(dev({"trim-cache"}).exit_code, 2);
}

TEST_F(ThumbTool, ReadersRacingFourWritersAlwaysSeeAWholeFile) {
  const std::string photo = put_photo(dir_, "a.jpg", gen::encode_jpeg(gen::scene(1600, 1200, 6)));
  // The first render creates the entry that the writers then keep rewriting with --miss.
  const Json first = parse(dev({"thumb", photo, "--settings", settings_}));
  const std::string file = first["file"];
  const std::string expected = quendry::testing::read_file(file);
  ASSERT_FALSE(expected.empty());

  // A fixed number of renders per writer; the reader reads for as long as any writer runs.
  constexpr int kRendersPerWriter = 8;
  constexpr int kWriters = 4;
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> renders{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      for (int k = 0; k < kRendersPerWriter; ++k) {
        if (dev({"thumb", photo, "--settings", settings_, "--miss"}).exit_code == 0) ++renders;
      }
      --writers_left;
    });
  }
  std::set<std::string> seen;
  size_t copies = 0;
  // Reads go on only while at least one writer is still running.
  while (writers_left.load() > 0) {
    seen.insert(quendry::testing::read_file(file));
    ++copies;
  }
  for (auto& t : writers) t.join();
  // Both counts must be well above one, so that many renders and many reads took place during the
  // race.
  EXPECT_GT(renders.load(), 4);
  EXPECT_GT(copies, 100u);
  // Every copy read whole; any torn read would be a content of its own here.
  for (const std::string& copy : seen) {
    const std::string path = dir_ / "copy.webp";
    quendry::testing::write_file(path, copy);
    // Each distinct content must also be a WebP that webpinfo accepts.
    EXPECT_EQ(run({"webpinfo", "-quiet", path}).exit_code, 0);
    EXPECT_EQ(copy, expected);
  }
  // Only the entry's own file may remain in thumbs, so the writers leave no other file behind.
  EXPECT_EQ(quendry::testing::names_in(settings_ + "/thumbs"),
            (std::vector<std::string>{file.substr(file.rfind('/') + 1)}));
}

}  // namespace
}  // namespace quendry::thumbs
