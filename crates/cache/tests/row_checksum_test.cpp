// The row checksum matches the fixed vectors of an "error" row and an "ok" row, byte count and
// value, and every covered field changes it.
#include "crates/cache/row_checksum.h"

#include <gtest/gtest.h>

#include <array>

#include "crates/cache/rows.h"

namespace quendry::cache {
namespace {

// Fixed vector for an error row. Only the fields set here are covered, and both the 88-byte input
// length and the value are pinned, so any change to field order, encoding or lengths fails here.
TEST(RowChecksumTest, ErrorRowVector) {
  RowFields f;
  f.path = "a.jpg";
  f.size_bytes = 10;
  f.mtime_ns = 20;
  f.pipeline_id = "p";
  f.algo_version = "q";
  f.scan_state = "error";
  f.error = "bad";
  f.authoritative = 1;
  EXPECT_EQ(row_checksum_input_size(f), 88u);
  EXPECT_EQ(row_checksum(f), 0x644B9267u);
}

// Builds an ok row whose blobs come from the arguments. texture fills both the third and the fifth
// blob slot.
RowFields ok_row(const std::array<uint8_t, 64>& fp, const std::array<uint8_t, 12>& sig,
                 const std::array<uint8_t, 8>& texture, const std::array<uint8_t, 8>& sharpness) {
  RowFields f;
  f.path = "a.jpg";
  f.file_id = "1:2";
  f.size_bytes = 10;
  f.mtime_ns = 20;
  f.pipeline_id = "p";
  f.algo_version = "q";
  f.scan_state = "ok";
  f.orientation = 1;
  f.icc_converted = 0;
  f.authoritative = 1;
  f.bit_mix_guard = 30;
  f.image_featureless = 0;
  f.width = 4;
  f.height = 3;
  f.blobs = RowBlobs{fp, sig, texture, sharpness, texture};
  return f;
}

// An all-zero fingerprint and signature, texture 5.0 and sharpness 0.0 give a 273-byte input with
// a fixed value.
TEST(RowChecksumTest, OkRowVector) {
  std::array<uint8_t, 64> fp{};
  std::array<uint8_t, 12> sig{};
  auto five = encode_f64(5.0), zero = encode_f64(0.0);
  RowFields f = ok_row(fp, sig, five, zero);
  EXPECT_EQ(row_checksum_input_size(f), 273u);
  EXPECT_EQ(row_checksum(f), 0xFCFDAFAFu);
}

// Each variant differs from the base row in one field. fp[63] is changed only after the first
// three variants are built, so only flipped carries it.
TEST(RowChecksumTest, AbsentAndEmptyOptionalsDiffer) {
  std::array<uint8_t, 64> fp{};
  std::array<uint8_t, 12> sig{};
  auto five = encode_f64(5.0), zero = encode_f64(0.0);
  const uint32_t base = row_checksum(ok_row(fp, sig, five, zero));
  RowFields no_id = ok_row(fp, sig, five, zero);
  no_id.file_id = std::nullopt;
  RowFields empty_id = ok_row(fp, sig, five, zero);
  empty_id.file_id = "";
  RowFields captured = ok_row(fp, sig, five, zero);
  // Setting captured_ns to 0 still changes the checksum, so the field's presence is covered and
  // not just its value.
  captured.captured_ns = 0;
  fp[63] = 1;
  RowFields flipped = ok_row(fp, sig, five, zero);
  for (const RowFields* f : {&no_id, &empty_id, &captured, &flipped})
    EXPECT_NE(row_checksum(*f), base);
  // An absent file id and an empty one must be encoded differently, not both as an empty string.
  EXPECT_NE(row_checksum(no_id), row_checksum(empty_id));
}

}  // namespace
}  // namespace quendry::cache
