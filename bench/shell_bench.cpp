// Desktop shell start-up cost: unpacking the embedded page (brotli) once, as the program does
// at start, against copying the same unpacked bytes (the floor any start-up pays). What the
// user waits for is the first unpack in a fresh process (cold: nothing of it touched before), so
// each cold run is a new process of this program; the warm unpacks after it in one process are
// a second figure.
// links: quendry_page_data
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/page_assets.h"
#include "bench/bench_util.h"

namespace {

using quendry::shell::compressed_page_assets;
using quendry::shell::PageAssets;
using namespace quendry::bench;

constexpr char kColdFlag[] = "--cold-once";

// Milliseconds of one unpack and of one copy of its bytes; false when the unpack failed.
bool unpack_and_copy(double& unpack_ms, double& copy_ms) {
  auto t0 = std::chrono::steady_clock::now();
  auto page = PageAssets::unpack(compressed_page_assets());
  unpack_ms = seconds_since(t0) * 1e3;
  if (!page) {
    std::fprintf(stderr, "unpack failed: %s\n", page.error().c_str());
    return false;
  }
  t0 = std::chrono::steady_clock::now();
  std::string copy;
  for (const auto& asset : page->all()) copy += asset.body;
  copy_ms = seconds_since(t0) * 1e3;
  return true;
}

// One cold unpack in a new process of this program: its milliseconds of unpack and copy.
bool cold_run(const std::string& self, double& unpack_ms, double& copy_ms) {
  FILE* child = ::popen(("'" + self + "' " + kColdFlag).c_str(), "r");
  if (child == nullptr) return false;
  const bool read = std::fscanf(child, "%lf %lf", &unpack_ms, &copy_ms) == 2;
  return ::pclose(child) == 0 && read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kColdFlag) == 0) {
    double unpack = 0, copy = 0;
    if (!unpack_and_copy(unpack, copy)) return 1;
    std::printf("%.6f %.6f\n", unpack, copy);
    return 0;
  }
  pin_to_one_cpu();  // the cold runs inherit it
  std::vector<char> self(4096);
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return 1;
  const std::string exe(self.data(), static_cast<size_t>(n));

  std::size_t plain = 0, packed = 0;
  for (const auto& asset : compressed_page_assets()) {
    plain += asset.plain_size;
    packed += asset.size;
  }
  // Each cold run is a new process, so the discarded first one only warms the program's file.
  std::function<std::pair<double, double>()> cold_once = [&] {
    std::pair<double, double> t;
    if (!cold_run(exe, t.first, t.second)) std::exit(1);
    return t;
  };
  std::vector<double> cold_unpack, cold_copy;
  const auto cold = alternating_runs<std::pair<double, double>>(9, {cold_once});
  for (const auto& [u, c] : cold[0]) cold_unpack.push_back(u), cold_copy.push_back(c);

  std::function<double()> warm_once = [] {
    double unpack = 0, copy = 0;
    if (!unpack_and_copy(unpack, copy)) std::exit(1);
    return unpack;
  };
  const std::vector<double> warm = std::move(alternating_runs<double>(31, {warm_once})[0]);
  std::printf(
      "page: %zu bytes packed, %zu unpacked; first unpack in a new process %.3f ms (copy %.3f "
      "ms), warm unpack %.3f ms\n",
      packed, plain, median(cold_unpack), median(cold_copy), median(warm));
  print_figure("page_unpack_ms", cold_unpack, "ms", "<=", 5);
  print_figure("page_unpack_warm_ms", warm, "ms", "<=", 5);
  return 0;
}
