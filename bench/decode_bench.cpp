// Canonical decode against a plain libjpeg-turbo full decode of the same 12 MP JPEG bytes.
// links: quendry_decode quendry_decode_testing PkgConfig::LIBJPEG
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"
#include "crates/decode/decode.h"
#include "crates/decode/testing/image_gen.h"

namespace {

using namespace quendry::bench;

using Clock = std::chrono::steady_clock;
namespace gen = quendry::decode::testing;

// The reference: what any program must do at least to see every pixel of the photo.
size_t plain_libjpeg_decode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  jpeg_decompress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, bytes.data(), bytes.size());
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  const size_t stride = size_t{c.output_width} * 3;
  out.resize(stride * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.data() + size_t{c.output_scanline} * stride;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out.size();
}

}  // namespace

int main() {
  // A 4000 x 3000 picture with sensor-like noise, so the JPEG carries a photo's entropy.
  gen::Rgba img = gen::scene(4000, 3000, 42);
  uint32_t s = 1;
  for (size_t i = 0; i < img.px.size(); ++i) {
    if (i % 4 == 3) continue;
    s = s * 1664525u + 1013904223u;
    const int v = img.px[i] + static_cast<int>(s >> 28) - 8;
    img.px[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  const std::vector<uint8_t> jpeg = gen::encode_jpeg(img, {.quality = 90});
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
