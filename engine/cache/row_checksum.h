// The CRC-32 that protects every `files` row. It covers what identifies the file and what was
// computed from it, but not schema_version, last_seen_epoch or itself, so confirming a row in a
// new epoch keeps its checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quendry::cache {

struct RowBlobs {
  std::span<const uint8_t> fp_rotations;
  std::span<const uint8_t> color_sig;
  std::span<const uint8_t> texture;
  std::span<const uint8_t> sharpness;
  std::span<const uint8_t> texture_guard;
};

struct RowFields {
  std::string_view path;
  std::optional<std::string_view> file_id;
  int64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::string_view pipeline_id;
  std::string_view algo_version;
  std::string_view scan_state;  // "ok" or "error"
  std::optional<std::string_view> error;
  std::optional<int64_t> orientation;
  std::optional<int64_t> icc_converted;
  int64_t authoritative = 0;
  std::optional<int64_t> bit_mix_guard;
  std::optional<int64_t> image_featureless;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<int64_t> captured_ns;
  std::optional<RowBlobs> blobs;  // all five for an "ok" row, none for an "error" row
};

// Standard CRC-32 (zlib's) over the row's fields in their fixed serialised order.
uint32_t row_checksum(const RowFields& row);

// The byte string the checksum is computed over (exposed so tests can check its length).
size_t row_checksum_input_size(const RowFields& row);

}  // namespace quendry::cache
