// `quendry-dev demo DIR`: canonical results of every file under DIR (one JSON line each), then
// one line per pair of photos the match predicates call identical or similar. Creates the
// demonstration folder first when DIR does not exist.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/core/fingerprint.h"
#include "engine/decode/decode.h"
#include "tools/quendry-dev/canon_json.h"
#include "tools/quendry-dev/demo_folder.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

namespace fs = std::filesystem;

// One photo that decoded: its path relative to DIR, the fingerprints of its four rotations (index
// 0 is the upright one, as the pair loop reads it), and whether that set is featureless, computed
// once here rather than for every pair.
struct Decoded {
  std::string path;
  core::RotationSet set;
  bool featureless;
};

void print(const OrderedJson& j) {
  std::printf("%s\n", json_dump(j).c_str());
}

int run_demo(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quendry-dev demo DIR\n");
    return 2;
  }
  const fs::path root = args[0];
  std::error_code ec;
  // The demonstration folder is built only when DIR is absent; an existing DIR is scanned as it
  // stands.
  if (!fs::exists(root, ec)) {
    std::string error;
    if (make_demo_folder(root.string(), error) < 0) {
      print(OrderedJson{{"error", error}});
      return 1;
    }
  }
  std::vector<fs::path> files;
  // The iteration stops at the first error, and any such error ends the command with one error
  // line before any file result is printed.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    print(OrderedJson{{"error", ec.message()}});
    return 1;
  }
  // Sorting fixes the order of the output lines and makes the first photo of each pair the one
  // with the smaller path.
  std::sort(files.begin(), files.end());
  std::vector<Decoded> decoded;
  for (const fs::path& p : files) {
    const std::string rel = fs::relative(p, root, ec).string();
    std::string bytes, error;
    OrderedJson line;
    line["path"] = rel;
    // An unreadable file still gets its own line with the error, but it never takes part in a
    // pair.
    if (!read_whole_file(p.string(), bytes, error)) {
      line["error"] = error;
      print(line);
      continue;
    }
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
    bool ok = false;
    OrderedJson canon = canon_json(data, ok);
    // The canonical fields follow "path", so "path" stays the first key of the line.
    for (auto& [k, v] : canon.items()) line[k] = v;
    print(line);
    // Only files that canon_json marks ok are fingerprinted and paired.
    if (ok) {
      auto c = decode::canonicalize_oriented(data);
      const core::RotationSet set = core::fingerprint_all_rotations(c->rgba);
      decoded.push_back({rel, set, core::is_featureless(set)});
    }
  }
  // Pairs, trying every rotation of the second photo against the first one upright.
  for (size_t a = 0; a < decoded.size(); ++a) {
    for (size_t b = a + 1; b < decoded.size(); ++b) {
      const Decoded &x = decoded[a], &y = decoded[b];
      std::optional<std::pair<const char*, int>> match;
      for (int r = 0; r < 4 && !match; ++r) {
        if (core::is_identical(x.set[0], x.featureless, y.set[size_t(r)], y.featureless)) {
          match = {"identical", r};
        }
      }
      // All four rotations are tried for "identical" before any is tried for "similar", so a pair
      // identical at rotation 2 and similar at rotation 0 prints
      // {"class":"identical","rotation":2}.
      for (int r = 0; r < 4 && !match; ++r) {
        if (core::is_similar(x.set[0], x.featureless, y.set[size_t(r)], y.featureless)) {
          match = {"similar", r};
        }
      }
      // A pair that matches neither way prints nothing.
      if (match) {
        print(OrderedJson{
            {"pair", {x.path, y.path}}, {"class", match->first}, {"rotation", match->second}});
      }
    }
  }
  return 0;
}

Registrar demo_cmd{{"demo", "DIR", run_demo}};

}  // namespace
}  // namespace quendry::dev
