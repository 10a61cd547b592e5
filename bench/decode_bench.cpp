// Canonical decode against a plain libjpeg-turbo full decode of the same 12 MP JPEG bytes.
// links: quendry_decode quendry_decode_testing PkgConfig::LIBJPEG
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "bench/bench_util.h"
#include "engine/decode/decode.h"

namespace {

using namespace quendry::bench;

using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
  const std::vector<uint8_t> jpeg = noisy_photo_jpeg();
  std::printf("input: 4000 x 3000 JPEG, %zu bytes, no ICC profile\n", jpeg.size());

  std::vector<uint8_t> ref_out;
  std::vector<double> ref_ms, canon_ms;
  size_t sink = 0;
  for (int run = 0; run < 11; ++run) {  // interleaved, so drift on a shared machine hits both
    auto t0 = Clock::now();
    sink += plain_libjpeg_decode(jpeg, ref_out);
    auto t1 = Clock::now();
    auto r = quendry::decode::canonicalize_oriented(jpeg);
    auto t2 = Clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "canonicalize failed: %s\n", r.error().display().c_str());
      return 1;
    }
    sink += r->rgba[0];
    ref_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    canon_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double ref = median(ref_ms), canon = median(canon_ms);
  std::printf("plain libjpeg-turbo decode: median %.1f ms\n", ref);
  std::printf("canonicalize_oriented:      median %.1f ms (checksum %zu)\n", canon, sink);
  std::printf("figure canonicalize_vs_libjpeg %.3f x target <= 1.35\n", canon / ref);
  return 0;
}
