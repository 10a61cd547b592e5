// What the benchmark programs share: elapsed time, runs alternating our side and the reference
// and the figure line made of their median and spread, a large file of
// non-repeating data, a file's scan record, running a reference tool with its output discarded,
// and the 12 MP JPEG the decode benchmarks time against a plain libjpeg-turbo decode.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// jpeglib.h uses FILE without including its header.
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/decode/testing/image_gen.h"
#include "engine/pipeline/compare.h"
#include "engine/platform/file_id.h"

namespace quendry::bench {

// Pins the process, and the reference programs it starts (they inherit the mask), to CPU 0.
inline void pin_to_one_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  (void)sched_setaffinity(0, sizeof set, &set);
}

// A fresh folder in the temporary folder, named <prefix>-XXXXXX; aborts when none can be made.
inline std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The middle value (the upper middle of an even count); `v` must not be empty.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The fewest rounds a figure is the median of.
inline constexpr int kMinRounds = 5;

// Runs every side once as a warm-up (discarded), then `rounds` rounds (at least kMinRounds) of
// every side once: in the order given on even rounds and in the reverse order on odd ones, so
// that no side always finds another's warmth (page cache, writeback, CPU frequency) and each
// round's sides see the same machine state. `before_round`, when set, runs untimed before every
// round, the warm-up included. Answers each side's results, round by round.
template <class T>
std::vector<std::vector<T>> alternating_runs(int rounds,
                                             const std::vector<std::function<T()>>& sides,
                                             const std::function<void()>& before_round = {}) {
  std::vector<std::vector<T>> results(sides.size());
  rounds = std::max(rounds, kMinRounds);
  for (int r = -1; r < rounds; ++r) {
    if (before_round) before_round();
    for (size_t k = 0; k < sides.size(); ++k) {
      const size_t i = r % 2 == 0 ? k : sides.size() - 1 - k;
      T result = sides[i]();
      if (r >= 0) results[i].push_back(std::move(result));
    }
  }
  return results;
}

// `a[i] / b[i]` round by round.
inline std::vector<double> ratios_of(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// Seconds of each run of ours and of the reference, and their ratio round by round.
struct PairedRuns {
  std::vector<double> ours, ref, ratios;
};

// alternating_runs of ours and the reference: each round's pair sees the same machine state.
template <class Ours, class Ref>
PairedRuns paired_runs(int rounds, Ours&& time_ours, Ref&& time_ref) {
  auto times = alternating_runs<double>(rounds, {std::function<double()>(std::ref(time_ours)),
                                                 std::function<double()>(std::ref(time_ref))});
  PairedRuns r{std::move(times[0]), std::move(times[1]), {}};
  r.ratios = ratios_of(r.ours, r.ref);
  return r;
}

// Prints `figure <name> <median> <unit> target <op> <bound> spread <min>-<max>`, the form the
// figure collectors read: the bound is judged on the median of `values` (one per round), and
// the spread is their lowest and highest.
inline void print_figure(const char* name, const std::vector<double>& values, const char* unit,
                         const char* op, double bound, int decimals = 3) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  std::printf("figure %s %.*f %s target %s %g spread %.*f-%.*f\n", name, decimals, median(values),
              unit, op, bound, decimals, *lo, decimals, *hi);
  std::fflush(stdout);
}

// The scan's record of the file at `path` as it is now; aborts when it cannot be read.
inline pipeline::MemberRecord member_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) std::abort();
  pipeline::MemberRecord m;
  m.path = path;
  m.file_id = quendry::file_id_text(st, path);
  m.size_bytes = static_cast<uint64_t>(st.st_size);
  m.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return m;
}

// Writes a small file whole; a benchmark that cannot set up its files stops with the reason.
inline void write_small_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool written =
      f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr) std::fclose(f);
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Writes `bytes` of non-repeating data quickly (xorshift words, 1 MiB writes).
inline void write_data_file(const std::string& path, size_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 88172645463325252ull;
  for (size_t done = 0; done < bytes;) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    size_t n = std::min(bytes - done, block.size() * sizeof(uint64_t));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    done += n;
  }
  ::close(fd);
}

// Runs a program with its output discarded; answers whether it exited with the wanted status.
inline bool run_quiet(const std::vector<std::string>& args, int want_status = 0) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == want_status;
}

// A 4000 x 3000 picture with sensor-like noise, so that the JPEG carries a photo's entropy,
// encoded at quality 90 without a profile.
inline std::vector<uint8_t> noisy_photo_jpeg() {
  namespace gen = quendry::decode::testing;
  gen::Rgba img = gen::scene(4000, 3000, 42);
  uint32_t s = 1;
  for (size_t i = 0; i < img.px.size(); ++i) {
    if (i % 4 == 3) continue;
    s = s * 1664525u + 1013904223u;
    const int v = img.px[i] + static_cast<int>(s >> 28) - 8;
    img.px[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  return gen::encode_jpeg(img, {.quality = 90});
}

// The reference: what any program must do at least to see every pixel of the photo, a full
// libjpeg-turbo decode to RGB. Answers the bytes written.
inline size_t plain_libjpeg_decode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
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

}  // namespace quendry::bench
