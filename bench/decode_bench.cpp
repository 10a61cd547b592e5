// Canonical decode against a plain libjpeg-turbo full decode of the same 12 MP JPEG bytes.
// links: quendry_decode quendry_decode_testing PkgConfig::LIBJPEG
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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
  // Collects a byte from each decode plus the reference's return value and prints them as a
  // checksum, so neither decode's result is discarded.
  size_t sink = 0;
  const PairedRuns runs = paired_runs(
      11,
      [&] {
        const auto t0 = Clock::now();
        auto r = quendry::decode::canonicalize_oriented(jpeg);
        const double s = seconds_since(t0);
        // A failed canonical decode stops the program with status 1 instead of timing an error
        // path.
        if (!r.ok()) {
          std::fprintf(stderr, "canonicalize failed: %s\n", r.error().display().c_str());
          std::exit(1);
        }
        sink += r->rgba[0];
        return s;
      },
      [&] {
        const auto t0 = Clock::now();
        // ref_out is declared outside the lambda, so every reference run decodes into the same
        // buffer.
        sink += plain_libjpeg_decode(jpeg, ref_out);
        return seconds_since(t0);
      });
  std::printf("plain libjpeg-turbo decode: median %.1f ms\n", median(runs.ref) * 1e3);
  std::printf("canonicalize_oriented:      median %.1f ms (checksum %zu)\n",
              median(runs.ours) * 1e3, sink);
  // The canonical decode may take at most 1.35 times as long as the plain full decode.
  print_figure("canonicalize_vs_libjpeg", runs.ratios, "x", "<=", 1.35);
  return 0;
}
