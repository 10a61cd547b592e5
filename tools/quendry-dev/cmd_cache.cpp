// `quendry-dev cache-hold DB [--rows N] [--churn 1] [--scan-id ID] [--pipeline P] [--algo A]`:
// opens the fingerprint cache, begins a scan phase, commits N synthetic rows, prints
// {"lease","epoch","incarnation","rows"} and keeps the phase until standard input closes; with
// --churn it goes on writing further rows meanwhile, printing {"committed_rows"} after each
// batch it commits. Tests use it as a real second process
// that holds a phase and is killed while holding it (or in the middle of a batch).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/cache/cache.h"
#include "engine/platform/json_text.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

constexpr uint32_t kBatch = 64;

// The row every cooperating test expects for index i of a held cache.
cache::DecodedOutcome synthetic_row(uint32_t i) {
  cache::DecodedOutcome o;
  o.path = "/held/" + std::to_string(i) + ".jpg";
  o.file_id = "1:" + std::to_string(i);
  o.size_bytes = 1000 + i;
  o.mtime_ns = i;
  for (size_t r = 0; r < 4; ++r)
    for (size_t w = 0; w < 4; ++w)
      o.fingerprints[r].bits[w] = i * 31u + static_cast<uint32_t>(r + w);
  o.texture_guard = 1.0;
  o.width = 8;
  o.height = 8;
  o.authoritative = true;
  return o;
}

int fail(const std::string& text) {
  std::printf("%s\n", json_dump(Json{{"error", text}}).c_str());
  return 1;
}

int run_cache_hold(const std::vector<std::string>& args) {
  if (args.empty())
    return fail(
        "usage: cache-hold DB [--rows N] [--churn 1] [--scan-id ID] [--pipeline P] [--algo A]");
  std::string db = args[0], scan_id = "held-scan", pipeline = "decode-test/1", algo = "fp-test/1";
  uint32_t rows = 0;
  bool churn = false;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string& flag = args[i];
    const std::string& value = args[i + 1];
    if (flag == "--rows") {
      rows = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (flag == "--churn") {
      churn = value == "1";
    } else if (flag == "--scan-id") {
      scan_id = value;
    } else if (flag == "--pipeline") {
      pipeline = value;
    } else if (flag == "--algo") {
      algo = value;
    } else {
      return fail("unknown option " + flag);
    }
  }
  auto opened = cache::open_cache(db, pipeline, algo);
  if (!opened) return fail(opened.error().text());
  auto phase = cache::begin_scan_phase(std::move(opened->cache), kBatch, scan_id);
  if (!phase) return fail(phase.error().text());
  for (uint32_t i = 0; i < rows; ++i) {
    auto queued = cache::queue_outcome(*phase, synthetic_row(i));
    if (!queued) return fail(queued.error().text());
  }
  auto flushed = cache::flush_batch(*phase);
  if (!flushed) return fail(flushed.error().text());
  std::printf("%s\n", json_dump(OrderedJson{{"lease", phase->lease()},
                                            {"epoch", phase->epoch()},
                                            {"incarnation", phase->incarnation()},
                                            {"rows", rows}})
                          .c_str());
  std::fflush(stdout);
  for (uint32_t i = rows; churn; ++i) {
    auto queued = cache::queue_outcome(*phase, synthetic_row(i));
    if (!queued) return fail(queued.error().text());
    // A full batch is committed inside queue_outcome: say so, for a test that waits for it.
    if ((i + 1) % kBatch == 0) {
      std::printf("%s\n", json_dump(OrderedJson{{"committed_rows", i + 1}}).c_str());
      std::fflush(stdout);
    }
    struct pollfd in {
      STDIN_FILENO, POLLIN, 0
    };
    if (::poll(&in, 1, 0) > 0) break;  // input closed (or written to): stop churning
  }
  char buf[64];
  while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  return 0;
}

Registrar cache_hold_cmd{{"cache-hold",
                          "DB [--rows N] [--churn 1] [--scan-id ID] [--pipeline P] [--algo A]",
                          run_cache_hold}};

}  // namespace
}  // namespace quendry::dev
