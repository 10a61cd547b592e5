// The thumbnail cache against a plain libjpeg-turbo full decode of the same 12 MP JPEG bytes: a
// miss (read, reduced decode, area average, WebP encode, write, trim of a folder of 2,000
// files), a hit, and the reduced decode alone.
// links: quendry_thumbs quendry_decode quendry_decode_testing PkgConfig::LIBJPEG
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/backends/thumbs/image_cache.h"
#include "bench/bench_util.h"
#include "engine/decode/decode.h"
#include "engine/decode/testing/image_gen.h"
#include "engine/platform/file_id.h"

namespace {

using namespace quendry::bench;
namespace thumbs = quendry::thumbs;
namespace decode = quendry::decode;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 11;
constexpr int kCacheFiles = 2000;

thumbs::ThumbSource source_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) std::abort();
  return {path, quendry::file_id_text(st, path), st.st_size,
          int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// What the miss path decodes: the JPEG at the reduction that keeps the fitted 512 x 384.
size_t reduced_decode(const std::vector<uint8_t>& jpeg) {
  auto img = decode::decode_rgba_at_least(jpeg, [](decode::PixelSize) {
    return decode::PixelSize{512, 384};
  });
  if (!img.ok()) std::abort();
  return img->size_bytes();
}

double seconds_of(auto&& body) {
  const auto t0 = Clock::now();
  body();
  return seconds_since(t0);
}

void report(const char* name, const PairedRuns& r, double bound) {
  std::printf("%-32s ours median %.2f ms, reference median %.2f ms\n", name, median(r.ours) * 1e3,
              median(r.ref) * 1e3);
  print_figure(name, r.ratios, "x", "<=", bound, 4);
}

}  // namespace

int main() {
  pin_to_one_cpu();
  const std::vector<uint8_t> jpeg = noisy_photo_jpeg();
  const std::filesystem::path dir = make_temp_dir("quendry-thumb-bench");
  const std::string photo = (dir / "photo.jpg").string();
  if (!decode::testing::write_file(photo, jpeg)) return 1;
  const std::string folder = (dir / "thumbs").string();
  std::filesystem::create_directories(folder);
  // A cache folder in use: every miss lists all of it once after its write.
  const std::string small(6000, 'w');
  for (int i = 0; i < kCacheFiles; ++i) {
    FILE* f = std::fopen((folder + "/" + std::to_string(i) + ".webp").c_str(), "wb");
    if (f == nullptr || std::fwrite(small.data(), 1, small.size(), f) != small.size()) return 1;
    std::fclose(f);
  }
  const thumbs::ThumbSource source = source_of(photo);
  std::printf("input: 4000 x 3000 JPEG, %zu bytes; cache folder of %d files\n", jpeg.size(),
              kCacheFiles);

  std::vector<uint8_t> ref_out;
  size_t sink = 0;
  auto ref = [&] { return seconds_of([&] { sink += plain_libjpeg_decode(jpeg, ref_out); }); };

  thumbs::RenderOptions miss;
  miss.read_cache = false;
  const PairedRuns misses = paired_runs(
      kRuns,
      [&] {
        return seconds_of([&] {
          const auto a = thumbs::render_image(thumbs::kThumbnail, source, folder, miss);
          if (a.outcome != thumbs::RenderOutcome::Rendered) std::abort();
          sink += a.bytes->size();
        });
      },
      ref);
  const PairedRuns hits = paired_runs(
      kRuns,
      [&] {
        return seconds_of([&] {
          const auto bytes = thumbs::render_thumbnail(source, folder);
          if (!bytes) std::abort();
          sink += bytes->size();
        });
      },
      ref);
  const PairedRuns reduced = paired_runs(
      kRuns, [&] { return seconds_of([&] { sink += reduced_decode(jpeg); }); }, ref);

  std::printf("(checksum %zu)\n", sink);
  report("thumb_miss_vs_decode", misses, 1.6);
  report("thumb_hit_vs_decode", hits, 0.02);
  report("thumb_reduced_decode_vs_decode", reduced, 0.85);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
