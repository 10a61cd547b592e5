// A large review for the benches that time commands on one: pairs of byte-identical files, each
// pair a group, promoted so that every copy is planned for removal.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/backends/engine_build.h"
#include "bench/bench_util.h"

namespace quendry::bench {

// Writes `pairs` files of distinct content under `lib` (spread over 100 folders) and a copy of
// each, and returns the engine back end of their groups, bound to `lib` and promoted.
inline std::shared_ptr<backends::EngineBackend> promoted_pairs_review(const std::string& lib,
                                                                      int pairs) {
  pipeline::MatchOutcome outcome;
  outcome.scan_id = "bench";
  outcome.incarnation = "bench";
  outcome.pipeline_id = "bench/1";
  for (int p = 0; p < pairs; ++p) {
    const std::string folder = lib + "/d" + std::to_string(p % 100);
    if (p < 100) std::filesystem::create_directories(folder);
    const std::string a = folder + "/p" + std::to_string(p) + ".jpg";
    const std::string bytes =
        "pair " + std::to_string(p) + std::string(static_cast<std::size_t>(200 + p % 100), 'x');
    for (const std::string& path : {a, a + ".copy.jpg"}) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
      ::close(fd);
    }
    pipeline::GroupRecord g;
    g.members = {member_of(a), member_of(a + ".copy.jpg")};
    g.edges.push_back(pipeline::PairMatch{0, 1, 0, 0, 0, pipeline::MatchClass::Identical});
    outcome.groups.push_back(std::move(g));
  }
  auto engine = backends::build_engine_backend(outcome, {});
  if (!backends::bind_library_root(*engine, lib).ok() || !engine->promote_all().ok()) std::abort();
  return engine;
}

}  // namespace quendry::bench
