// links: quendry_cache
// Writes 200,000 fingerprint rows through a scan phase (batches of 64, synchronous FULL, WAL,
// a passive checkpoint every 8 batches, a truncating one at the end) and loads them back
// through a compare phase; the reference is the sqlite3 command-line program running the
// same statements with the same pragmas on its own database, in the same run.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/cache/cache.h"

namespace {

using namespace quendry::bench;

namespace fs = std::filesystem;
using namespace quendry::cache;
using Clock = std::chrono::steady_clock;

// Rows written and then loaded in each run, on each side.
constexpr uint32_t kRows = 200000;
// Rows per transaction, both in our scan phase and in the reference script. 200,000 / 64 gives
// 3125 batches.
constexpr uint64_t kBatch = 64;
// Written into every row and matched by the load query's filter on both sides.
constexpr const char kPipeline[] = "bench-decode/1";
constexpr const char kAlgo[] = "bench-fp/1";

// Builds row i deterministically, so both sides write identical data. Example: i = 1234 gives path
// "/library/photos/1/IMG_1234.jpg", file_id "2049:101234" and size 2,001,234.
DecodedOutcome row(uint32_t i) {
  DecodedOutcome o;
  o.path = "/library/photos/" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".jpg";
  o.file_id = "2049:" + std::to_string(100000 + i);
  o.size_bytes = 2'000'000 + i;
  o.mtime_ns = 1'650'000'000'000'000'000LL + i;
  // Only every third row has a capture time, so both the value form and the NULL form get written.
  if (i % 3 == 0) o.captured_ns = 1'600'000'000'000'000'000LL + i;
  // A 32-bit xorshift seeded from i fills the four rotations' bits. Texture then lands in 10.0 to
  // 109.9, and sharpness in 0 to about 110.86.
  uint32_t s = i * 2654435761u + 1;
  for (size_t r = 0; r < 4; ++r) {
    for (size_t w = 0; w < 4; ++w) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      o.fingerprints[r].bits[w] = s;
    }
    o.fingerprints[r].texture = 10.0 + (s % 1000) / 10.0;
    o.fingerprints[r].sharpness = (s % 777) / 7.0;
    // Each colour byte is the state shifted right by k, truncated to its low 8 bits.
    for (size_t k = 0; k < 12; ++k) o.fingerprints[r].color_sig[k] = static_cast<uint8_t>(s >> k);
  }
  o.texture_guard = o.fingerprints[0].texture;
  // Example: i = 1234 gives 40 + 14 = 54. The range is 40 to 59.
  o.bit_mix_guard = 40 + i % 20;
  o.width = 4000;
  o.height = 3000;
  o.authoritative = true;
  o.orientation = 1;
  return o;
}

// Builds a SQLite blob literal in upper-case hex: the bytes {0x0A, 0xFF} give X'0AFF'.
std::string hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "X'";
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s + "'";
}

// Builds a SQL string literal with each single quote doubled: O'Neil gives 'O''Neil'.
std::string quoted(const std::string& t) {
  std::string s = "'";
  for (char c : t) s += c == '\'' ? std::string("''") : std::string(1, c);
  return s + "'";
}

// The same INSERT the writer runs, with its values (checksum included) as literals.
std::string insert_literal(const DecodedOutcome& o, const std::string& lease_check) {
  (void)lease_check;
  // The rotations' bits are packed with encode_fp_rotations and the scalars with encode_f64. Those
  // blobs are what the literal carries.
  std::array<std::array<uint32_t, 4>, 4> bits{};
  for (size_t r = 0; r < 4; ++r) bits[r] = o.fingerprints[r].bits;
  auto fp = encode_fp_rotations(bits);
  auto tex = encode_f64(o.fingerprints[0].texture), sh = encode_f64(o.fingerprints[0].sharpness),
       guard = encode_f64(o.texture_guard);
  // These fields serve only to compute row_checksum, so the reference row carries the checksum
  // column too. They mirror the literal values written below.
  RowFields f;
  f.path = o.path;
  f.file_id = std::string_view(*o.file_id);
  f.size_bytes = static_cast<int64_t>(o.size_bytes);
  f.mtime_ns = o.mtime_ns;
  f.pipeline_id = kPipeline;
  f.algo_version = kAlgo;
  f.scan_state = "ok";
  f.orientation = o.orientation;
  f.icc_converted = 0;
  f.authoritative = 1;
  f.bit_mix_guard = o.bit_mix_guard;
  f.image_featureless = 0;
  f.width = o.width;
  f.height = o.height;
  f.captured_ns = o.captured_ns;
  f.blobs = RowBlobs{fp, o.fingerprints[0].color_sig, tex, sh, guard};
  std::string s =
      "INSERT OR REPLACE INTO files (path, file_id, size_bytes, mtime_ns, schema_version, "
      "pipeline_id, algo_version, last_seen_epoch, scan_state, error, orientation, icc_converted, "
      "authoritative, fp_rotations, color_sig, texture, sharpness, texture_guard, bit_mix_guard, "
      "image_featureless, width, height, captured_ns, checksum) VALUES (";
  // Values follow the column list in order. schema_version 6 and last_seen_epoch 1 are what the
  // load query filters on, and error is NULL.
  s += quoted(o.path) + "," + quoted(*o.file_id) + "," + std::to_string(o.size_bytes) + "," +
       std::to_string(o.mtime_ns) + ",6," + quoted(kPipeline) + "," + quoted(kAlgo) +
       ",1,'ok',NULL," + std::to_string(o.orientation) + ",0,1," + hex(fp) + "," +
       hex(o.fingerprints[0].color_sig) + "," + hex(tex) + "," + hex(sh) + "," + hex(guard) + "," +
       std::to_string(o.bit_mix_guard) + ",0," + std::to_string(o.width) + "," +
       std::to_string(o.height) + "," +
       (o.captured_ns ? std::to_string(*o.captured_ns) : std::string("NULL")) + "," +
       std::to_string(row_checksum(f)) + ");\n";
  return s;
}

void write_reference_scripts(const std::vector<DecodedOutcome>& rows, const std::string& write_sql,
                             const std::string& load_sql) {
  std::ofstream w(write_sql);
  w << "PRAGMA busy_timeout = 30000;\nPRAGMA journal_mode = WAL;\nPRAGMA synchronous = FULL;\n"
       "PRAGMA foreign_keys = ON;\n"
    << kSchemaScript
    << "INSERT INTO meta(key, value) VALUES ('phase_lease', 'scan:1:lock:0:bench');\n";
  // Each batch is a deferred transaction that reads the lease and inserts up to 64 rows. A passive
  // checkpoint follows every 8th commit: 390 times for 3125 batches.
  for (size_t i = 0, batch = 0; i < rows.size(); ++batch) {
    w << "BEGIN DEFERRED;\nSELECT value FROM meta WHERE key = 'phase_lease';\n";
    for (size_t k = 0; k < kBatch && i < rows.size(); ++k, ++i) w << insert_literal(rows[i], "");
    w << "COMMIT;\n";
    if ((batch + 1) % 8 == 0) w << "PRAGMA wal_checkpoint(PASSIVE);\n";
  }
  // One truncating checkpoint at the end.
  w << "PRAGMA wal_checkpoint(TRUNCATE);\n";
  std::ofstream l(load_sql);
  // The load reads the same columns with the same filter, ordered by path.
  l << "PRAGMA busy_timeout = 30000;\nSELECT " << kFileColumns
    << " FROM files\n             WHERE scan_state = 'ok' AND authoritative = 1\n"
       "               AND pipeline_id = '"
    << kPipeline << "' AND algo_version = '" << kAlgo
    << "' AND schema_version = 6\n               AND last_seen_epoch = 1\n"
       "             ORDER BY path;\n";
}

// Runs `sqlite3 db < script > /dev/null`; returns the elapsed seconds, or a negative value. The
// program is spawned, not forked: a fork would leave every page of this process copy-on-write,
// and our next run would fault again on all the memory it reuses, so the order of the sides
// would decide our figure.
double run_cli(const std::string& db, const std::string& script) {
  // With -bail, the first failing statement ends the program with a nonzero status, which run_cli
  // reports as -1.
  const char* argv[] = {"sqlite3", "-batch", "-bail", db.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The script is fed on standard input and the output is discarded, so the loaded rows are never
  // displayed.
  posix_spawn_file_actions_addopen(&fa, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so the figure includes process start-up.
  auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  double t = seconds_since(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Seconds for the write phase and the load phase of one run.
struct Times {
  double write = 0, load = 0;
};

bool run_ours(const std::string& db, const std::vector<DecodedOutcome>& rows, Times& t) {
  auto t0 = Clock::now();
  auto opened = open_cache(db, kPipeline, kAlgo);
  // The comma expression prints the error, then returns false.
  if (!opened) return std::fprintf(stderr, "%s\n", opened.error().text().c_str()), false;
  auto phase = begin_scan_phase(std::move(opened->cache), kBatch, "bench");
  if (!phase) return std::fprintf(stderr, "%s\n", phase.error().text().c_str()), false;
  for (const auto& r : rows)
    if (!queue_outcome(*phase, r)) return false;
  // The capability is taken before complete_scan consumes the phase, because begin_compare_phase
  // needs it.
  CompletionCapability cap = phase->capability();
  if (!complete_scan(std::move(phase).value())) return false;
  // The write time spans opening the cache, queuing every row and completing the scan.
  t.write = seconds_since(t0);

  auto t1 = Clock::now();
  auto started = begin_compare_phase(db, kPipeline, kAlgo, cap);
  // A load that returns a different row count fails the run instead of being timed.
  if (!started || started->rows.size() != rows.size()) return false;
  t.load = seconds_since(t1);
  return true;
}

}  // namespace

int main() {
  const char* runs_env = std::getenv("QUENDRY_BENCH_RUNS");
  // Counts below 1 become 1, and alternating_runs then raises anything below kMinRounds to 5.
  const int runs = runs_env != nullptr ? std::max(1, std::atoi(runs_env)) : kMinRounds;
  const fs::path dir = make_temp_dir("qcache-bench");
  std::vector<DecodedOutcome> rows;
  rows.reserve(kRows);
  // All rows are built before any timing, so neither side pays for generating them.
  for (uint32_t i = 0; i < kRows; ++i) rows.push_back(row(i));
  const std::string write_sql = (dir / "write.sql").string(),
                    load_sql = (dir / "load.sql").string();
  write_reference_scripts(rows, write_sql, load_sql);

  const std::string ours_db = (dir / "ours.db").string(), ref_db = (dir / "ref.db").string();
  // Each run starts from an empty database: the file and its sidecar files are removed before the
  // timer starts.
  auto remove_db = [&](const std::string& db) {
    for (const char* suffix : {"", "-wal", "-shm", ".arbiter", ".holder"}) fs::remove(db + suffix);
  };
  // Shared by both sides. After a failure, later runs skip their work and return zeros or -1 until
  // the check below.
  bool ok = true;
  auto ours = [&] {
    remove_db(ours_db);
    Times t;
    if (ok && !run_ours(ours_db, rows, t)) ok = false;
    return t;
  };
  auto ref = [&] {
    remove_db(ref_db);
    Times t;
    t.write = ok ? run_cli(ref_db, write_sql) : -1;
    // The load runs only after a successful write, against the database that write produced.
    t.load = t.write > 0 ? run_cli(ref_db, load_sql) : -1;
    ok = ok && t.write > 0 && t.load > 0;
    return t;
  };
  // One discarded warm-up run per side comes first, then rounds whose side order alternates.
  const auto times = alternating_runs<Times>(runs, {ours, ref});
  // Setting QUENDRY_BENCH_KEEP leaves the scripts and databases in the temporary folder.
  if (std::getenv("QUENDRY_BENCH_KEEP") == nullptr) fs::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "cache_bench: a run failed (is the sqlite3 program installed?)\n");
    return 1;
  }
  std::vector<double> ours_w, ours_l, ref_w, ref_l;
  // Prints one line per round with both sides' seconds, before the figures.
  for (size_t run = 0; run < times[0].size(); ++run) {
    const Times& o = times[0][run];
    const Times& r = times[1][run];
    ours_w.push_back(o.write), ours_l.push_back(o.load), ref_w.push_back(r.write);
    ref_l.push_back(r.load);
    std::printf("run %zu: write ours %.3f s, sqlite3 %.3f s; load ours %.3f s, sqlite3 %.3f s\n",
                run + 1, o.write, r.write, o.load, r.load);
  }
  std::printf("rows %u, batch %llu, median of %zu runs\n", kRows,
              static_cast<unsigned long long>(kBatch), ours_w.size());
  // The figure is the median of the per-round ratios ours / sqlite3, judged against 1.5.
  print_figure("cache_write_200k_vs_sqlite3_cli", ratios_of(ours_w, ref_w), "ratio", "<=", 1.5);
  print_figure("cache_load_200k_vs_sqlite3_cli", ratios_of(ours_l, ref_l), "ratio", "<=", 1.5);
  return 0;
}
