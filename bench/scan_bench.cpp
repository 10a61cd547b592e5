// links: quendry_pipeline quendry_photo_fixtures PkgConfig::LIBJPEG
// First-scan throughput against four threads of plain full-size libjpeg-turbo decoding of the
// same files, and an unchanged rescan against `find` listing the same tree with sizes and times.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "engine/decode/decode.h"
#include "engine/pipeline/scan.h"
#include "engine/pipeline/testing/photo_fixtures.h"

namespace {

using namespace quendry::bench;

namespace fs = std::filesystem;
using quendry::fixtures::RgbImage;

// Smooth content with grain, so that the entropy decoder has a photo's kind of work.
RgbImage photo(uint32_t w, uint32_t h, uint32_t seed) {
  RgbImage img = quendry::fixtures::smooth_image(w, h, seed);
  std::mt19937 rng(seed);
  for (auto& v : img.rgb)
    v = static_cast<uint8_t>(std::clamp(int{v} + int(rng() % 25) - 12, 0, 255));
  return img;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The reference: read the file and decode it at full size to RGB with libjpeg-turbo.
void plain_decode(const std::string& path) {
  std::vector<uint8_t> bytes = read_file(path);
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> row(size_t{cinfo.output_width} * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

double reference_four_threads(const std::vector<std::string>& files) {
  std::atomic<size_t> next{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (size_t k = next++; k < files.size(); k = next++) plain_decode(files[k]);
    });
  for (auto& t : threads) t.join();
  return seconds_since(t0);
}

struct ScanTiming {
  double seconds;
  quendry::pipeline::ScanOutcome outcome;
};

ScanTiming timed_scan(const std::string& root, const std::string& cache, const std::string& id) {
  auto config = quendry::pipeline::new_scan_config(cache, id, {root});
  auto t0 = std::chrono::steady_clock::now();
  auto r = quendry::pipeline::scan_library(config, quendry::decode::canonical_decode_descriptor(),
                                           quendry::pipeline::new_cancel_token(),
                                           quendry::pipeline::new_scan_progress());
  double s = seconds_since(t0);
  if (!r.ok()) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().text().c_str());
    std::exit(1);
  }
  return {s, std::move(r).value()};
}

void remove_cache(const std::string& cache) {
  for (const char* suffix : {"", "-wal", "-shm", ".arbiter", ".holder"}) fs::remove(cache + suffix);
}

}  // namespace

int main() {
  const fs::path dir = make_temp_dir("qscanbench");

  // First scan: 48 photos of 12 megapixels.
  const fs::path big = dir / "big";
  std::vector<std::string> files;
  for (uint32_t k = 0; k < 48; ++k) {
    std::string path = (big / ("p" + std::to_string(k) + ".jpg")).string();
    quendry::fixtures::write_file(path,
                                  quendry::fixtures::encode_jpeg(photo(4000, 3000, k + 1), 90));
    files.push_back(path);
  }
  std::vector<double> ref_times, scan_times;
  for (int run = 0; run < 3; ++run) {
    ref_times.push_back(reference_four_threads(files));
    const std::string cache = (dir / ("big" + std::to_string(run) + ".db")).string();
    ScanTiming s = timed_scan(big.string(), cache, "bench-big-" + std::to_string(run));
    if (s.outcome.decoded != files.size()) {
      std::fprintf(stderr, "decoded %llu of %zu\n",
                   static_cast<unsigned long long>(s.outcome.decoded), files.size());
      return 1;
    }
    scan_times.push_back(s.seconds);
    remove_cache(cache);
  }
  const double t_ref = median(ref_times), t_scan = median(scan_times);
  std::printf("first scan: %zu photos 4000x3000, reference %.3f s, scan %.3f s\n", files.size(),
              t_ref, t_scan);

  // Rescan: 5,000 small photos in 50 folders, scanned once to fill the cache.
  const fs::path tree = dir / "tree";
  const auto small = quendry::fixtures::encode_jpeg(photo(64, 48, 9), 80);
  for (int k = 0; k < 5000; ++k)
    quendry::fixtures::write_file(
        (tree / ("f" + std::to_string(k % 50)) / ("s" + std::to_string(k) + ".jpg")).string(),
        small);
  const std::string cache = (dir / "tree.db").string();
  timed_scan(tree.string(), cache, "bench-fill");
  std::vector<double> rescans, finds;
  const std::string find_cmd = "find '" + tree.string() + "' -printf '%p %s %T@\\n' > /dev/null";
  for (int run = 0; run < 5; ++run) {
    ScanTiming s = timed_scan(tree.string(), cache, "bench-rescan-" + std::to_string(run));
    if (s.outcome.decoded != 0 || s.outcome.cached != 5000) {
      std::fprintf(stderr, "rescan decoded %llu\n",
                   static_cast<unsigned long long>(s.outcome.decoded));
      return 1;
    }
    rescans.push_back(s.seconds);
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(find_cmd.c_str()) != 0) return 1;
    finds.push_back(seconds_since(t0));
  }
  const double t_rescan = median(rescans), t_find = median(finds);
  std::printf("rescan: 5000 files, scan %.3f s, find %.3f s\n", t_rescan, t_find);
  fs::remove_all(dir);

  std::printf("figure first_scan_vs_libjpeg_4_threads %.3f ratio target >= 0.85\n", t_ref / t_scan);
  std::printf("figure rescan_vs_find %.3f ratio target <= 3\n", t_rescan / t_find);
  return 0;
}
