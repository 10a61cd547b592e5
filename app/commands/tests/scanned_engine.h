// Test support: the engine back end of a real scan and comparison of a photo folder, as a
// finished scan job builds it (no dismissals).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "engine/pipeline/testing/photo_fixtures.h"

namespace quendry::commands::testing {

// `groups` folders g0, g1 ... under `root`, each holding three byte-identical photos a.jpg,
// b.jpg and c.jpg that differ from every other folder's.
inline void write_photo_triples(const std::string& root, uint32_t groups) {
  for (uint32_t g = 0; g < groups; ++g) {
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, g + 1), 90);
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg"})
      fixtures::write_file(root + "/g" + std::to_string(g) + name, bytes);
  }
}

// Scans `root` into its fingerprint cache below `data_dir` on `pool` threads and builds the
// engine into `engine`; a fatal test failure when a step fails.
inline void scan_engine(const std::string& data_dir, const std::string& root, uint64_t pool,
                        std::shared_ptr<backends::EngineBackend>& engine) {
  auto cache = backends::fingerprint_cache_path(data_dir, root);
  ASSERT_TRUE(cache.ok()) << cache.error();
  auto outcome = backends::run_scan_and_match(*cache, root, "test", pool, new_cancel_token(),
                                              pipeline::new_scan_progress());
  ASSERT_TRUE(outcome.ok());
  engine = backends::build_engine_backend(*outcome, review::DismissalStore{});
}

}  // namespace quendry::commands::testing
