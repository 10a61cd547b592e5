// `quendry-dev scan DIR --settings DIR`: scans a folder into its fingerprint cache under the
// settings folder, compares, and prints the counts, the groups and the timings as one object.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/backends/engine_scan.h"
#include "engine/decode/decode.h"
#include "engine/pipeline/compare.h"
#include "engine/pipeline/comparison_pool.h"
#include "engine/pipeline/scan.h"
#include "engine/platform/folders.h"
#include "engine/platform/json_text.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using pipeline::MatchClass;

// An absent value becomes JSON null rather than a missing key, so every member object carries the
// same set of keys whether or not the scan knew its file id, dimensions or capture time.
template <class T>
OrderedJson optional_json(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// Builds one object per group, in the outcome's order, holding that group's members array and its
// edges array as the outcome lists them.
OrderedJson groups_json(const pipeline::MatchOutcome& outcome) {
  OrderedJson groups = OrderedJson::array();
  for (const auto& g : outcome.groups) {
    OrderedJson members = OrderedJson::array();
    for (const auto& m : g.members) {
      members.push_back({{"path", m.path},
                         {"file_id", optional_json(m.file_id)},
                         {"size_bytes", m.size_bytes},
                         {"mtime_ns", m.mtime_ns},
                         {"width", optional_json(m.width)},
                         {"height", optional_json(m.height)},
                         {"captured_ns", optional_json(m.captured_ns)}});
    }
    OrderedJson edges = OrderedJson::array();
    // Any match class other than Identical is written as "similar".
    for (const auto& e : g.edges) {
      edges.push_back(
          {{"a", e.a},
           {"b", e.b},
           {"hamming", e.hamming},
           {"max_colour_diff", e.max_colour_diff},
           {"rotation", e.rotation},
           {"class", e.match_class == MatchClass::Identical ? "identical" : "similar"}});
    }
    groups.push_back({{"members", std::move(members)}, {"edges", std::move(edges)}});
  }
  return groups;
}

// Prints the error as a JSON object on standard output, so a caller reads one object either way,
// and returns exit status 1.
int fail(const std::string& text) {
  std::printf("%s\n", json_dump(OrderedJson{{"error", text}}).c_str());
  return 1;
}

// Fractional milliseconds on the steady clock, so a wall-clock change during the run cannot skew
// the timing.
double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

int run_scan(const std::vector<std::string>& args) {
  std::string root;
  std::string settings;
  // The first bare argument is the root and a second bare one is a usage error; a trailing
  // "--settings" with no value is read as the root if none is set yet, and then fails the
  // empty-settings check.
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--settings" && k + 1 < args.size())
      settings = args[++k];
    else if (root.empty())
      root = args[k];
    else
      return fail("usage: quendry-dev scan DIR --settings DIR");
  }
  if (root.empty() || settings.empty()) return fail("usage: quendry-dev scan DIR --settings DIR");
  // The cache location is derived from the settings folder and the root, and a failure here stops
  // the command before anything is scanned.
  auto cache_path = backends::fingerprint_cache_path(settings, root);
  if (!cache_path.ok()) return fail(cache_path.error());

  // The process id plus the time in seconds gives separate processes started in the same second
  // distinct scan ids.
  const std::string scan_id =
      "dev-scan-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
  const auto scan_start = std::chrono::steady_clock::now();
  // A single root, the canonical decode, and a fresh cancel token that nothing here cancels.
  auto scanned = pipeline::scan_library(pipeline::new_scan_config(*cache_path, scan_id, {root}),
                                        decode::canonical_decode_descriptor(), new_cancel_token(),
                                        pipeline::new_scan_progress());
  if (!scanned.ok()) return fail(scanned.error().text());
  const double scan_ms = ms_since(scan_start);
  // Per-file failures and unreadable folders go to standard error so standard output stays a
  // single JSON object.
  for (const auto& f : scanned->unrecorded_failures)
    std::fprintf(stderr, "[scan] %s: %s\n", f.path.c_str(), f.message.c_str());
  for (const auto& path : scanned->unreadable_folders.first_paths)
    std::fprintf(stderr, "[scan] %s: folder could not be read\n", path.c_str());

  const auto compare_start = std::chrono::steady_clock::now();
  auto set = pipeline::load_comparison_set(*scanned);
  if (!set.ok()) return fail(set.error().text());
  // The pool is always sized by calibration; this command takes no pool option.
  auto pool = pipeline::build_comparison_pool(pipeline::calibrate_pool_size());
  auto matches = pipeline::find_matches(*set, *pool, false);
  // Grouping and materializing can each fail, and either failure ends the run with the error
  // object and no counts.
  auto groups = pipeline::group_matches(*set, matches);
  if (!groups.ok()) return fail(groups.error().text());
  auto outcome = pipeline::materialize_groups(*set, *groups);
  if (!outcome.ok()) return fail(outcome.error().text());
  // The compare time spans loading the set, matching, grouping and materializing.
  const double compare_ms = ms_since(compare_start);

  const auto& s = *scanned;
  // "cached" counts cached successes and cached errors together.
  OrderedJson out = {{"found", s.found},
                     {"cached", s.cached + s.cached_errors},
                     {"decoded", s.decoded},
                     {"failed", s.failed},
                     {"committed", s.committed},
                     {"skipped_invalid", outcome->skipped_invalid},
                     {"groups", groups_json(*outcome)},
                     {"timings_ms", {{"scan", scan_ms}, {"compare", compare_ms}}}};
  std::printf("%s\n", json_dump(out).c_str());
  return 0;
}

// Registers the subcommand's name, usage text and handler.
Registrar scan_cmd{{"scan", "DIR --settings DIR", run_scan}};

}  // namespace
}  // namespace quendry::dev
