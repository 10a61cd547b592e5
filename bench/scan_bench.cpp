// links: quendry_pipeline quendry_photo_fixtures PkgConfig::LIBJPEG
// First-scan throughput against four threads of plain full-size libjpeg-turbo decoding of the
// same files, and an unchanged rescan against two references: `find` listing the same tree with
// sizes and times, and the least work a rescan must do (walk, stat, and the same number of
// durable batches of 64 row updates run by the sqlite3 program under WAL and synchronous FULL).
// The rescan's time is split into its stages, each timed alone.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "engine/cache/cache.h"
#include "engine/core/file_identity.h"
#include "engine/core/fingerprint.h"
#include "engine/decode/decode.h"
#include "engine/pipeline/channel.h"
#include "engine/pipeline/scan.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/pipeline/walk.h"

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
  double walk_ended = 0, writer_ended = 0;  // seconds after the start
};

ScanTiming timed_scan(const std::string& root, const std::string& cache, const std::string& id) {
  auto config = quendry::pipeline::new_scan_config(cache, id, {root});
  auto t0 = std::chrono::steady_clock::now();
  double walk_ended = 0, writer_ended = 0;
  quendry::pipeline::ScanHooks hooks;
  hooks.after_walk = [&] { walk_ended = seconds_since(t0); };
  hooks.after_writer = [&](bool) { writer_ended = seconds_since(t0); };
  auto r = quendry::pipeline::scan_library(config, quendry::decode::canonical_decode_descriptor(),
                                           quendry::new_cancel_token(),
                                           quendry::pipeline::new_scan_progress(), hooks);
  double s = seconds_since(t0);
  if (!r.ok()) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().text().c_str());
    std::exit(1);
  }
  return {s, std::move(r).value(), walk_ended, writer_ended};
}

void remove_cache(const std::string& cache) {
  for (const char* suffix : {"", "-wal", "-shm", ".arbiter", ".holder"}) fs::remove(cache + suffix);
}

constexpr int kTreeFiles = 5000;

// The least walk and stat: every entry of every folder under `dir`, each lstat'ed once.
size_t walk_and_stat(int dir_fd) {
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) std::abort();
  size_t files = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) std::abort();
      files += walk_and_stat(sub);
    } else if (S_ISREG(st.st_mode)) {
      ++files;
    }
  }
  ::closedir(d);
  return files;
}

// The updates a rescan of `paths` must make durable: one transaction of 64 row updates per batch
// (the scan's confirmation statement), under WAL and synchronous FULL. Each run moves the rows to
// an epoch of its own, as each rescan does: rewriting the value a row already holds changes no
// page, and the run would write and sync almost nothing.
void write_confirmations_script(const std::vector<std::string>& paths, int64_t epoch,
                                const std::string& script) {
  std::ofstream out(script);
  out << "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = FULL;\n";
  for (size_t i = 0; i < paths.size();) {
    out << "BEGIN;\n";
    for (size_t k = 0; k < 64 && i < paths.size(); ++k, ++i)
      out << "UPDATE files SET last_seen_epoch = " << epoch << " WHERE path = '" << paths[i]
          << "';\n";
    out << "COMMIT;\n";
  }
}

// Runs `sqlite3 db < script` with its output discarded; aborts unless it succeeds.
void run_sqlite3_script(const std::string& db, const std::string& script) {
  const std::string cmd = "sqlite3 -batch -bail '" + db + "' < '" + script + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

// The rows the reference's script moved to `epoch`: all of them, or the reference did less than a
// rescan.
long confirmed_rows(const std::string& db, int64_t epoch) {
  const std::string cmd =
      "sqlite3 '" + db +
      "' 'SELECT COUNT(*) FROM files WHERE last_seen_epoch = " + std::to_string(epoch) + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  long n = -1;
  if (p == nullptr || std::fscanf(p, "%ld", &n) != 1) n = -1;
  if (p != nullptr) ::pclose(p);
  return n;
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return seconds_since(t0);
}

void first_scan_figure(const fs::path& dir) {
  // 48 photos of 12 megapixels.
  const fs::path big = dir / "big";
  std::vector<std::string> files;
  for (uint32_t k = 0; k < 48; ++k) {
    std::string path = (big / ("p" + std::to_string(k) + ".jpg")).string();
    quendry::fixtures::write_file(path,
                                  quendry::fixtures::encode_jpeg(photo(4000, 3000, k + 1), 90));
    files.push_back(path);
  }
  int run = 0;
  auto first_scan = [&] {
    const std::string cache = (dir / ("big" + std::to_string(run) + ".db")).string();
    ScanTiming s = timed_scan(big.string(), cache, "bench-big-" + std::to_string(run++));
    if (s.outcome.decoded != files.size()) {
      std::fprintf(stderr, "decoded %llu of %zu\n",
                   static_cast<unsigned long long>(s.outcome.decoded), files.size());
      std::exit(1);
    }
    remove_cache(cache);
    return s.seconds;
  };
  const PairedRuns runs = paired_runs(5, first_scan, [&] { return reference_four_threads(files); });
  std::printf("first scan: %zu photos 4000x3000, reference %.3f s, scan %.3f s\n", files.size(),
              median(runs.ref), median(runs.ours));
  print_figure("first_scan_vs_libjpeg_4_threads", ratios_of(runs.ref, runs.ours), "ratio",
               ">=", 0.85);
}

void rescan_figures(const fs::path& dir) {
  namespace pipeline = quendry::pipeline;
  namespace cache = quendry::cache;
  // 5,000 small photos in 50 folders, scanned once to fill the cache.
  const fs::path tree = dir / "tree";
  const auto small = quendry::fixtures::encode_jpeg(photo(64, 48, 9), 80);
  for (int k = 0; k < kTreeFiles; ++k)
    quendry::fixtures::write_file(
        (tree / ("f" + std::to_string(k % 50)) / ("s" + std::to_string(k) + ".jpg")).string(),
        small);
  const std::string root = tree.string();
  const std::string db = (dir / "tree.db").string();
  timed_scan(root, db, "bench-fill");

  // The reference's own copy of the filled cache, and its script over the rows' paths.
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file()) paths.push_back(fs::canonical(e.path()).string());
  const std::string ref_db = (dir / "ref.db").string();
  fs::copy_file(db, ref_db);
  const std::string script = (dir / "confirm.sql").string();
  int64_t ref_epoch = 1000;  // above any epoch of the scans that filled the cache

  const std::string pipeline_id = quendry::decode::canonical_decode_descriptor();
  const std::string algo = quendry::core::FINGERPRINT_DESCRIPTOR;
  const std::vector<std::string> roots{root};
  const auto cancel = quendry::new_cancel_token();
  int run = 0;
  std::vector<double> walk_ends, writer_ends;  // within each rescan; the first is the warm-up
  auto rescan = [&] {
    ScanTiming s = timed_scan(root, db, "bench-rescan-" + std::to_string(run++));
    walk_ends.push_back(s.walk_ended);
    writer_ends.push_back(s.writer_ended);
    if (s.outcome.decoded != 0 || s.outcome.cached != kTreeFiles) {
      std::fprintf(stderr, "rescan decoded %llu\n",
                   static_cast<unsigned long long>(s.outcome.decoded));
      std::exit(1);
    }
    return s.seconds;
  };
  const std::string find_cmd = "find '" + root + "' -printf '%p %s %T@\\n' > /dev/null";
  auto find = [&] {
    return seconds_of([&] {
      if (std::system(find_cmd.c_str()) != 0) std::abort();
    });
  };
  auto least_work = [&] {
    write_confirmations_script(paths, ++ref_epoch, script);
    return seconds_of([&] {
      const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || walk_and_stat(fd) != kTreeFiles) std::abort();
      run_sqlite3_script(ref_db, script);
    });
  };
  // The rescan's stages, each alone: the walk; the walk with each file's identity (stat and
  // canonical path); with each file's cache lookup as well; and the writer confirming every
  // file in its durable batches, or none (what opening and completing cost by themselves).
  auto walk = [&] {
    size_t n = 0;
    const double s = seconds_of([&] {
      pipeline::walk_library(roots, cancel, [&](const pipeline::WalkedFile&) { return ++n, true; });
    });
    if (n != kTreeFiles) std::abort();
    return s;
  };
  auto walk_stat = [&] {
    size_t n = 0;
    const double s = seconds_of([&] {
      pipeline::walk_library(roots, cancel, [&](const pipeline::WalkedFile& f) {
        return n += quendry::core::stat_listed_file_identity(f.path, f.canonical_if_regular).ok(),
               true;
      });
    });
    if (n != kTreeFiles) std::abort();
    return s;
  };
  auto walk_stat_lookup = [&] {
    size_t hits = 0;
    const double s = seconds_of([&] {
      auto reader = cache::open_cache_read_only(db, pipeline_id, algo);
      if (!reader) std::abort();
      pipeline::walk_library(roots, cancel, [&](const pipeline::WalkedFile& f) {
        auto id = quendry::core::stat_listed_file_identity(f.path, f.canonical_if_regular);
        if (!id) std::abort();
        auto found =
            cache::lookup_file(*reader, id->path, id->file_id, id->size_bytes, id->mtime_ns);
        hits += found.ok() && found->kind == cache::CacheLookup::Kind::Record;
        return true;
      });
    });
    if (hits != kTreeFiles) std::abort();
    return s;
  };
  // The writer over `outcomes` confirmations: open, scan phase, batches, checkpoints, completion.
  auto writer_of = [&](size_t outcomes) {
    return [&, outcomes] {
      return seconds_of([&] {
        auto opened = cache::open_cache(db, pipeline_id, algo);
        if (!opened) std::abort();
        auto phase = cache::begin_scan_phase(std::move(opened->cache), 64,
                                             "bench-writer-" + std::to_string(run++));
        if (!phase) std::abort();
        auto [tx, rx] = pipeline::make_channel<cache::FileOutcome>(paths.size());
        for (size_t i = 0; i < outcomes; ++i) tx.send(cache::CacheHitOutcome{paths[i]});
        tx.reset();
        const std::atomic<bool> suppress{false};
        auto totals =
            pipeline::cache_writer_loop(std::move(phase).value(), std::move(rx),
                                        pipeline::new_scan_progress(), cancel, 8, suppress);
        if (!totals || totals->committed != outcomes) std::abort();
      });
    };
  };
  const auto t =
      alternating_runs<double>(5, {rescan, find, least_work, walk, walk_stat, walk_stat_lookup,
                                   writer_of(paths.size()), writer_of(0)});
  if (confirmed_rows(ref_db, ref_epoch) != kTreeFiles) {
    std::fprintf(stderr, "the reference's updates did not confirm every row\n");
    std::exit(1);
  }
  const std::vector<double>&rescans = t[0], &finds = t[1], &least = t[2];
  std::printf(
      "rescan: %d files, scan %.1f ms, find %.1f ms, walk + stat + %zu batches of 64 "
      "through sqlite3 %.1f ms\n",
      kTreeFiles, median(rescans) * 1e3, median(finds) * 1e3, (paths.size() + 63) / 64,
      median(least) * 1e3);
  std::printf(
      "rescan stages alone (medians): walk %.1f ms, + identity %.1f ms, + cache lookup %.1f ms; "
      "writer confirming every file %.1f ms, of which opening and completing with none %.1f ms\n",
      median(t[3]) * 1e3, median(t[4]) * 1e3, median(t[5]) * 1e3, median(t[6]) * 1e3,
      median(t[7]) * 1e3);
  walk_ends.erase(walk_ends.begin());
  writer_ends.erase(writer_ends.begin());
  std::printf("within the rescan (medians): walk ended at %.1f ms, writer at %.1f ms\n",
              median(walk_ends) * 1e3, median(writer_ends) * 1e3);
  print_figure("rescan_vs_find", ratios_of(rescans, finds), "ratio", "<=", 3);
  print_figure("rescan_vs_walk_stat_sqlite3_batches", ratios_of(rescans, least), "ratio",
               "<=", 1.3);
}

}  // namespace

int main() {
  const fs::path dir = make_temp_dir("qscanbench");
  first_scan_figure(dir);
  rescan_figures(dir);
  fs::remove_all(dir);
  return 0;
}
