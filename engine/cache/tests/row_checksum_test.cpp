// The row checksum matches the fixed vectors of an "error" row and an "ok" row, byte count and
// value, and every covered field changes it.
#include "engine/cache/row_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/cache/rows.h"

namespace quendry::cache {
namespace {

// Pins row_checksum to fixed values and checks it against a plain re-encoding of its input. The
// input lays the row's fields out in a fixed order. Each integer takes 8 little-endian bytes, and
// each text or blob takes an 8-byte length followed by its bytes. Each optional field takes a flag
// byte, 0 or 1, then its value when present, and the five blobs appear only on rows that have
// them. plain_input writes that layout one field at a time, and the last test compares zlib's
// crc32 of it with row_checksum across lengths where the input is fed in pieces. ok_row builds the
// shared 'ok' row that the other tests vary.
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
  // 88 bytes: 'a.jpg' is 8+5, the absent file_id flag is 1, size and mtime are 16, 'p' and 'q' are
  // 9 each, 'error' is 13, the error is 1+8+3, the orientation and icc flags are 1 each,
  // authoritative is 8, and the five absent optionals are 5, with no blobs.
  EXPECT_EQ(row_checksum_input_size(f), 88u);
  EXPECT_EQ(row_checksum(f), 0x644B9267u);
}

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

TEST(RowChecksumTest, OkRowVector) {
  std::array<uint8_t, 64> fp{};
  std::array<uint8_t, 12> sig{};
  auto five = encode_f64(5.0), zero = encode_f64(0.0);
  RowFields f = ok_row(fp, sig, five, zero);
  // 273 bytes: 13 path, 12 file_id, 16 size and mtime, 18 pipeline and algo, 10 'ok', 1 absent
  // error, 9 each for orientation and icc, 8 authoritative, 36 for four present optionals, and 1
  // absent captured_ns. The blobs add 72+20+16+16+16.
  EXPECT_EQ(row_checksum_input_size(f), 273u);
  EXPECT_EQ(row_checksum(f), 0xFCFDAFAFu);
}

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
  // A present 0 differs from absent by its flag byte and eight zero bytes.
  captured.captured_ns = 0;
  fp[63] = 1;
  RowFields flipped = ok_row(fp, sig, five, zero);
  for (const RowFields* f : {&no_id, &empty_id, &captured, &flipped})
    EXPECT_NE(row_checksum(*f), base);
  // Absent writes flag 0 alone, while empty writes flag 1 and a zero length, so the two inputs
  // differ.
  EXPECT_NE(row_checksum(no_id), row_checksum(empty_id));
}

// Every field the checksum claims to cover changes it, one at a time, and no two changes give the
// same checksum.
TEST(RowChecksumTest, EveryCoveredFieldChangesIt) {
  std::array<uint8_t, 64> fp{};
  std::array<uint8_t, 12> sig{};
  auto five = encode_f64(5.0), zero = encode_f64(0.0);
  std::array<uint8_t, 64> fp2{};
  fp2[0] = 1;
  std::array<uint8_t, 12> sig2{};
  sig2[11] = 1;
  auto six = encode_f64(6.0);
  const RowFields base = ok_row(fp, sig, five, zero);
  struct Change {
    const char* field;
    std::function<void(RowFields&)> apply;
  };
  // Each change sets exactly one field of the ok row to a value unlike the base's.
  const std::vector<Change> changes = {
      {"path", [](RowFields& f) { f.path = "b.jpg"; }},
      {"file_id", [](RowFields& f) { f.file_id = "1:3"; }},
      {"size_bytes", [](RowFields& f) { f.size_bytes = 11; }},
      {"mtime_ns", [](RowFields& f) { f.mtime_ns = 21; }},
      {"pipeline_id", [](RowFields& f) { f.pipeline_id = "P"; }},
      {"algo_version", [](RowFields& f) { f.algo_version = "Q"; }},
      {"scan_state", [](RowFields& f) { f.scan_state = "ko"; }},
      {"error", [](RowFields& f) { f.error = "x"; }},
      {"orientation", [](RowFields& f) { f.orientation = 6; }},
      {"icc_converted", [](RowFields& f) { f.icc_converted = 1; }},
      {"authoritative", [](RowFields& f) { f.authoritative = 0; }},
      {"bit_mix_guard", [](RowFields& f) { f.bit_mix_guard = 31; }},
      {"image_featureless", [](RowFields& f) { f.image_featureless = 1; }},
      {"width", [](RowFields& f) { f.width = 5; }},
      {"height", [](RowFields& f) { f.height = 2; }},
      {"captured_ns", [](RowFields& f) { f.captured_ns = 7; }},
      {"fp_rotations", [&](RowFields& f) { f.blobs->fp_rotations = fp2; }},
      {"color_sig", [&](RowFields& f) { f.blobs->color_sig = sig2; }},
      {"texture", [&](RowFields& f) { f.blobs->texture = six; }},
      {"sharpness", [&](RowFields& f) { f.blobs->sharpness = six; }},
      {"texture_guard", [&](RowFields& f) { f.blobs->texture_guard = six; }},
  };
  const uint32_t before = row_checksum(base);
  std::set<uint32_t> seen{before};
  for (const Change& c : changes) {
    RowFields f = base;
    c.apply(f);
    EXPECT_NE(row_checksum(f), before) << c.field;
    // seen starts with the unchanged checksum, so insert fails if a change matches it or matches
    // any change before.
    EXPECT_TRUE(seen.insert(row_checksum(f)).second) << c.field << " collides with another field";
  }
}

// The checksum input written out plainly, field after field, as the row format describes it.
std::vector<uint8_t> plain_input(const RowFields& f) {
  std::vector<uint8_t> out;
  auto u64 = [&](uint64_t v) {
    // Least significant byte first, eight bytes for each integer.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto bytes = [&](std::span<const uint8_t> b) {
    // The length goes first, so where one field ends and the next begins is fixed by the bytes
    // themselves.
    u64(b.size());
    out.insert(out.end(), b.begin(), b.end());
  };
  auto text = [&](std::string_view t) {
    bytes({reinterpret_cast<const uint8_t*>(t.data()), t.size()});
  };
  auto opt_text = [&](const std::optional<std::string_view>& t) {
    // Flag 1 when present and 0 when absent. An absent value writes only the flag.
    out.push_back(t ? 1 : 0);
    if (t) text(*t);
  };
  auto opt_i64 = [&](const std::optional<int64_t>& v) {
    out.push_back(v ? 1 : 0);
    // A negative value is written as its two's-complement 64-bit pattern.
    if (v) u64(static_cast<uint64_t>(*v));
  };
  text(f.path);
  opt_text(f.file_id);
  u64(static_cast<uint64_t>(f.size_bytes));
  u64(static_cast<uint64_t>(f.mtime_ns));
  text(f.pipeline_id);
  text(f.algo_version);
  text(f.scan_state);
  opt_text(f.error);
  opt_i64(f.orientation);
  opt_i64(f.icc_converted);
  // authoritative is not optional and carries no flag byte.
  u64(static_cast<uint64_t>(f.authoritative));
  // bit_mix_guard, image_featureless, width, height and captured_ns follow as optionals, in this
  // order.
  for (const auto& v : {f.bit_mix_guard, f.image_featureless, f.width, f.height, f.captured_ns})
    opt_i64(v);
  // An error row has no blobs, so its input ends after captured_ns.
  if (f.blobs)
    for (auto b : {f.blobs->fp_rotations, f.blobs->color_sig, f.blobs->texture, f.blobs->sharpness,
                   f.blobs->texture_guard})
      bytes(b);
  return out;
}

// Long texts and every length around a few hundred bytes, where the checksum's input is fed
// in pieces: the value is still the CRC-32 of the whole input, byte for byte.
TEST(RowChecksumTest, LongFieldsGiveTheChecksumOfTheWholeInput) {
  std::array<uint8_t, 64> fp{};
  for (size_t i = 0; i < fp.size(); ++i) fp[i] = static_cast<uint8_t>(i * 7);
  std::array<uint8_t, 12> sig{};
  sig[3] = 9;
  auto five = encode_f64(5.0), zero = encode_f64(0.0);
  for (size_t n :
       {0u, 1u, 100u, 190u, 200u, 231u, 240u, 247u, 248u, 255u, 256u, 257u, 300u, 5000u}) {
    // The path is n+12 bytes long, so n around 244 puts it at the 256-byte boundary.
    const std::string path = "/photos/" + std::string(n, 'p') + ".jpg";
    const std::string id = std::string(n / 3, '7');
    const std::string error = std::string(n, 'e');
    RowFields ok = ok_row(fp, sig, five, zero);
    ok.path = path;
    ok.file_id = id;
    // -1 goes in as eight 0xFF bytes.
    ok.captured_ns = -1;
    RowFields failed;
    failed.path = path;
    failed.pipeline_id = "p";
    failed.algo_version = "q";
    failed.scan_state = "error";
    failed.error = error;
    failed.authoritative = 1;
    for (const RowFields* f : {&ok, &failed}) {
      const std::vector<uint8_t> input = plain_input(*f);
      // crc32(0L, Z_NULL, 0) yields zlib's starting value, and a single call then covers the whole
      // input.
      const uint32_t want = static_cast<uint32_t>(
          crc32(crc32(0L, Z_NULL, 0), input.data(), static_cast<uInt>(input.size())));
      // The size check catches a layout that disagrees with plain_input before the values are
      // compared.
      EXPECT_EQ(row_checksum_input_size(*f), input.size()) << n;
      EXPECT_EQ(row_checksum(*f), want) << n << (f == &ok ? " ok row" : " error row");
    }
  }
}

}  // namespace
}  // namespace quendry::cache
