// A library's review built as the scan job builds it, without its events: for the subcommands
// that work on a real library's engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/backends/engine_backend.h"
#include "engine/platform/result.h"

namespace quendry::dev {

struct EngineReview {
  std::shared_ptr<backends::EngineBackend> engine;
  std::string cache_path;  // the library's fingerprint cache file
};

// The scan job's steps after the command's checks: cache path, dismissal file, scan and compare
// on `pool` threads, dismissals, build, bind. The error is the failing step's text, or
// `cancelled_text` when the scan was cancelled.
Result<EngineReview, std::string> build_engine_review(const std::string& settings,
                                                      const std::string& root,
                                                      const std::string& scan_id, uint64_t pool,
                                                      std::string_view cancelled_text);

}  // namespace quendry::dev
