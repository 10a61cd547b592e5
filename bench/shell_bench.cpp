// Desktop shell start-up cost: unpacking the embedded page (brotli) once, as the program does
// at start, against copying the same unpacked bytes (the floor any start-up pays).
// links: quendry_page_data
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/page_assets.h"
#include "bench/bench_util.h"
#include <chrono>

int main() {
  using quendry::shell::compressed_page_assets;
  using quendry::shell::PageAssets;
  quendry::bench::pin_to_one_cpu();
  std::size_t plain = 0, packed = 0;
  for (const auto& asset : compressed_page_assets()) {
    plain += asset.plain_size;
    packed += asset.size;
  }
  std::vector<double> unpack_ms, copy_ms;
  for (int run = 0; run < 31; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    auto page = PageAssets::unpack(compressed_page_assets());
    unpack_ms.push_back(quendry::bench::seconds_since(t0) * 1e3);
    if (!page) {
      std::fprintf(stderr, "unpack failed: %s\n", page.error().c_str());
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    std::string copy;
    for (const auto& asset : page->all()) copy += asset.body;
    copy_ms.push_back(quendry::bench::seconds_since(t0) * 1e3);
  }
  const double unpack = quendry::bench::median(unpack_ms);
  const double copy = quendry::bench::median(copy_ms);
  std::printf("page: %zu bytes packed, %zu unpacked; unpack %.3f ms, copy %.3f ms\n", packed, plain,
              unpack, copy);
  std::printf("figure page_unpack_ms %.3f ms target <= 5\n", unpack);
  return 0;
}
