// FileOutcome: what a scan records for one file (decoded, failed or a cache hit), produced by
// the walk and the decode workers and written to the cache by the scan's one writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/core/fingerprint.h"

namespace quendry::cache {

// A decoded file; `captured_ns` is absent when the photo has no usable capture time.
struct DecodedOutcome {
  std::string path;
  std::optional<std::string> file_id;
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::optional<int64_t> captured_ns;
  core::RotationSet fingerprints{};  // 0, 90, 180, 270 degrees
  double texture_guard = 0;
  uint32_t bit_mix_guard = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool icc_converted = false;
  bool image_featureless = false;
  bool authoritative = false;
  uint8_t orientation = 1;
};

struct FailedOutcome {
  std::string path;
  std::optional<std::string> file_id;
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::string message;
};

// The walk found a trusted row: only the row's epoch moves, and its file id when the row still
// names the file the way ids did before volumes were named by their identity. A row found by the
// file's id under another path (`copied_from`) is copied to the file's path, with its id of now.
struct CacheHitOutcome {
  std::string path;
  std::optional<std::string> file_id_now = std::nullopt;
  std::optional<std::string> copied_from = std::nullopt;
};

using FileOutcome = std::variant<DecodedOutcome, FailedOutcome, CacheHitOutcome>;

}  // namespace quendry::cache
