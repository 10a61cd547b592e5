// Row verification, lookups and the epoch load.
#include "engine/cache/rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/cache/internal/files_row.h"
#include "engine/cache/internal/sql.h"
#include "engine/cache/row_checksum.h"
#include "engine/platform/file_id.h"
#include "engine/platform/volume_text.h"

namespace quendry::cache {

namespace {

// The stored checksum is an int64. Casting it through uint64 to uint32 keeps its low 32 bits, so a
// stored 4294967295 equals a computed 0xFFFFFFFF. A row whose checksum fields cannot be formed
// never verifies.
bool checksum_verifies(const FilesRow& r) {
  if (r.scan_state != "ok" && r.scan_state != "error") return false;
  const std::optional<RowFields> f = checksum_fields(r);
  return f && row_checksum(*f) == static_cast<uint32_t>(static_cast<uint64_t>(r.checksum));
}

// Copies exactly N bytes with no bounds check, so callers first check that the span's size is N.
template <size_t N>
std::array<uint8_t, N> to_array(std::span<const uint8_t> v) {
  std::array<uint8_t, N> a{};
  std::copy_n(v.begin(), N, a.begin());
  return a;
}

// Gives nullopt unless all five blobs are present at their exact sizes. Integer columns that are
// NULL read as 0, or 1 for orientation, and as false for the two flags.
std::optional<CachedFingerprint> validate_row_blobs(const FilesRow& r) {
  auto sized = [](const files_column::OptBlob& b, size_t n) { return b && b->size() == n; };
  if (!sized(r.fp_rotations, kFpRotationsBytes) || !sized(r.color_sig, kColorSigBytes) ||
      !sized(r.texture, kDoubleBytes) || !sized(r.sharpness, kDoubleBytes) ||
      !sized(r.texture_guard, kDoubleBytes))
    return std::nullopt;
  CachedFingerprint fp;
  fp.fp_rotations = to_array<kFpRotationsBytes>(*r.fp_rotations);
  fp.color_sig = to_array<kColorSigBytes>(*r.color_sig);
  fp.texture = decode_f64(*r.texture);
  fp.sharpness = decode_f64(*r.sharpness);
  fp.texture_guard = decode_f64(*r.texture_guard);
  fp.bit_mix_guard = static_cast<uint32_t>(r.bit_mix_guard.value_or(0));
  fp.orientation = static_cast<uint8_t>(r.orientation.value_or(1));
  fp.image_featureless = r.image_featureless.value_or(0) != 0;
  fp.icc_converted = r.icc_converted.value_or(0) != 0;
  return fp;
}

// Each check must pass, and the CRC is checked last. For a mount file id, the row's id must be
// exactly the same text, so a row with no id fails. Otherwise the ids are compared only when both
// are present.
bool trusted(const FilesRow& r, const CacheReader& reader,
             const std::optional<std::string>& file_id, uint64_t size_bytes, int64_t mtime_ns) {
  if (static_cast<uint64_t>(r.size_bytes) != size_bytes) return false;
  if (r.mtime_ns != mtime_ns) return false;
  if (r.schema_version != kSchemaVersion) return false;
  if (r.pipeline_id != reader.pipeline_id()) return false;
  if (r.algo_version != reader.algo_version()) return false;
  if (r.authoritative != 1) return false;
  // A file of a volume without a lasting name is this mount's: only a row this mount wrote names
  // it. The cache of such a library is shared by every disk mounted at its path.
  if (file_id && is_mount_file_id(*file_id)) {
    if (r.file_id != file_id) return false;
  } else if (r.file_id && file_id && !row_names_file(*r.file_id, *file_id)) {
    return false;
  }
  return checksum_verifies(r);
}

struct Dimensions {
  bool consistent = false;
  std::optional<std::pair<uint32_t, uint32_t>> value;  // (width, height)
};

// Both present and positive give the pair; both NULL give none; anything else is inconsistent.
Dimensions dimensions_of(const FilesRow& r) {
  // Traces: width 640 with a NULL height is inconsistent, 0 by 480 is inconsistent, and 640 by 480
  // gives the pair.
  if (!r.width && !r.height) return {true, std::nullopt};
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  if (!r.width || !r.height) return {};
  if (*r.width <= 0 || *r.height <= 0 || *r.width > kMax || *r.height > kMax) return {};
  return {true, std::pair(static_cast<uint32_t>(*r.width), static_cast<uint32_t>(*r.height))};
}

// The number of rows carrying `epoch`, counted on its index without reading a row: an upper
// bound of what the load keeps, so that every column is allocated once, at its final size. A
// column grown row by row would be moved to fresh memory at every doubling, about as many bytes
// again as it ends with, all of it touched for the first time.
Result<int64_t, CacheError> rows_of_epoch(sqlite::Connection& connection, int64_t epoch) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement s,
                     sqlite::Statement::prepare(
                         connection, "SELECT count(*) FROM files WHERE last_seen_epoch = ?1"));
  QUENDRY_TRY(s.bind_int64(1, epoch));
  QUENDRY_TRY_ASSIGN(bool row, s.step());
  // A step that yields no row counts as 0 rows.
  return row ? s.column_int64(0) : 0;
}

// Reserves the same count in all nine columns, so they stay parallel.
void reserve(EpochRows& rows, size_t n) {
  rows.paths.reserve(n);
  rows.fingerprints.reserve(n);
  rows.color_sigs.reserve(n);
  rows.featureless.reserve(n);
  rows.file_ids.reserve(n);
  rows.sizes.reserve(n);
  rows.mtimes_ns.reserve(n);
  rows.dimensions.reserve(n);
  rows.captured_ns.reserve(n);
}

}  // namespace

// The 4 rotations of 4 words of 4 bytes make 64 bytes (kFpRotationsBytes). Each word is stored low
// byte first, so 0x11223344 becomes 44 33 22 11.
FpRotations encode_fp_rotations(const std::array<std::array<uint32_t, 4>, 4>& bits) {
  FpRotations out{};
  size_t k = 0;
  for (const auto& rot : bits)
    for (uint32_t w : rot)
      for (int b = 0; b < 4; ++b) out[k++] = static_cast<uint8_t>(w >> (8 * b));
  return out;
}

// Stores the double's bit pattern little-endian. decode_f64 reverses it, and when given fewer than
// 8 bytes it leaves the missing high bytes zero.
std::array<uint8_t, 8> encode_f64(double v) {
  uint64_t u = std::bit_cast<uint64_t>(v);
  std::array<uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
  return out;
}

double decode_f64(std::span<const uint8_t> b) {
  uint64_t u = 0;
  for (size_t i = 0; i < 8 && i < b.size(); ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  return std::bit_cast<double>(u);
}

namespace {

// The answer for a row read from `s` that is to stand for the file as it is now.
Result<CacheLookup, CacheError> answer_for_row(const sqlite::Statement& s, CacheReader& reader,
                                               const std::optional<std::string>& file_id,
                                               uint64_t size_bytes, int64_t mtime_ns) {
  QUENDRY_TRY_ASSIGN(FilesRow r, read_files_row(s));
  // A row that fails any trust check is a miss, never an error.
  if (!trusted(r, reader, file_id, size_bytes, mtime_ns)) return CacheLookup::miss();
  // Computed only when both the row and the caller have an id.
  const bool outdated = r.file_id && file_id && row_id_outdated(*r.file_id, *file_id);
  if (r.scan_state == "error") {
    CacheLookup out;
    out.kind = CacheLookup::Kind::CachedError;
    // A NULL stored message becomes "".
    out.error = std::string(r.error.value_or(""));
    out.outdated_file_id = outdated;
    return out;
  }
  if (r.scan_state != "ok") return CacheLookup::miss();
  auto fp = validate_row_blobs(r);
  if (!fp) return CacheLookup::miss();
  CacheLookup out;
  out.kind = CacheLookup::Kind::Record;
  out.record = *fp;
  out.outdated_file_id = outdated;
  return out;
}

// A row that names the file's stable id under another path.
Result<CacheLookup, CacheError> lookup_by_id(CacheReader& reader, const std::string& file_id,
                                             uint64_t size_bytes, int64_t mtime_ns) {
  // An id that does not split, or that lies on a device-number volume, is not searched.
  auto parts = split_file_id(file_id);
  if (!parts || is_device_number_volume(parts->volume)) return CacheLookup::miss();
  sqlite::Statement& s = reader.lookup_by_id_statement();
  // The statement is prepared on first use and kept by the reader for later lookups.
  if (!s.valid()) {
    std::string sql = "SELECT " + std::string(kFilesColumnList) +
                      " FROM files WHERE file_id = ?1 ORDER BY last_seen_epoch DESC";
    QUENDRY_TRY_ASSIGN(
        s, sqlite::Statement::prepare(reader.connection(), sql, SQLITE_PREPARE_PERSISTENT));
  }
  // The resetter resets the statement on every return, so no read is left open.
  StatementResetter resetter(s);
  QUENDRY_TRY(s.bind_text(1, file_id));
  const std::optional<std::string> id(file_id);
  // The newest epoch comes first, and a row that fails the trust checks is passed over for the
  // next one. The first trusted row wins, and column 0 of its selected list gives found_at.
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, s.step());
    if (!row) return CacheLookup::miss();
    QUENDRY_TRY_ASSIGN(CacheLookup found, answer_for_row(s, reader, id, size_bytes, mtime_ns));
    if (found.kind == CacheLookup::Kind::Miss) continue;
    found.found_at = s.column_text(0);
    return found;
  }
}

}  // namespace

Result<CacheLookup, CacheError> lookup_file(CacheReader& reader, const std::string& path,
                                            const std::optional<std::string>& file_id,
                                            uint64_t size_bytes, int64_t mtime_ns) {
  sqlite::Statement& s = reader.lookup_statement();
  if (!s.valid()) {
    std::string sql = "SELECT " + std::string(kFilesColumnList) + " FROM files WHERE path = ?1";
    QUENDRY_TRY_ASSIGN(
        s, sqlite::Statement::prepare(reader.connection(), sql, SQLITE_PREPARE_PERSISTENT));
  }
  {
    // Scoped so that the path statement is reset before any id search starts.
    StatementResetter resetter(s);
    QUENDRY_TRY(s.bind_text(1, path));
    QUENDRY_TRY_ASSIGN(bool row, s.step());
    // Once a row exists at the path, its answer is final, even a miss: the id search runs only
    // when the path has no row.
    if (row) return answer_for_row(s, reader, file_id, size_bytes, mtime_ns);
  }
  // With no id there is nothing else to search by.
  if (!file_id) return CacheLookup::miss();
  return lookup_by_id(reader, *file_id, size_bytes, mtime_ns);
}

bool row_id_outdated(std::string_view stored, std::string_view current) {
  // Identical ids are not outdated.
  if (stored == current) return false;
  if (id_text_names(stored, current)) return true;
  auto old_parts = split_file_id(stored);
  auto now_parts = split_file_id(current);
  // This covers only an old device-number id against a current id that is not one, with the same
  // inode.
  return old_parts && now_parts && is_device_number_volume(old_parts->volume) &&
         !is_device_number_volume(now_parts->volume) && old_parts->inode == now_parts->inode;
}

bool row_names_file(std::string_view stored, std::string_view current) {
  return stored == current || row_id_outdated(stored, current);
}

Result<EpochRows, CacheError> load_epoch_rows(sqlite::Connection& connection,
                                              const std::string& pipeline_id,
                                              const std::string& algo_version,
                                              int64_t schema_version, int64_t epoch) {
  std::string sql = "SELECT " + std::string(kFilesColumnList) +
                    " FROM files\n"
                    "             WHERE scan_state = 'ok' AND authoritative = 1\n"
                    "               AND pipeline_id = ?1 AND algo_version = ?2 AND "
                    "schema_version = ?3\n"
                    "               AND last_seen_epoch = ?4\n"
                    "             ORDER BY path";
  QUENDRY_TRY_ASSIGN(sqlite::Statement s, sqlite::Statement::prepare(connection, sql));
  QUENDRY_TRY(s.bind_text(1, pipeline_id));
  QUENDRY_TRY(s.bind_text(2, algo_version));
  QUENDRY_TRY(s.bind_int64(3, schema_version));
  QUENDRY_TRY(s.bind_int64(4, epoch));
  EpochRows rows;
  // The count covers every row of the epoch, whatever its other columns hold, so it is at least
  // the number kept. Clamping at 0 keeps the size_t conversion from wrapping.
  QUENDRY_TRY_ASSIGN(int64_t expected, rows_of_epoch(connection, epoch));
  reserve(rows, static_cast<size_t>(std::max<int64_t>(expected, 0)));
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool more, s.step());
    if (!more) break;
    QUENDRY_TRY_ASSIGN(FilesRow r, read_files_row(s));
    auto dims = dimensions_of(r);
    // This keep check covers only the checksum, the sizes of the two blobs copied below and
    // consistent dimensions. Rows that fail it are counted rather than reported.
    bool keep = checksum_verifies(r) && r.fp_rotations &&
                r.fp_rotations->size() == kFpRotationsBytes && r.color_sig &&
                r.color_sig->size() == kColorSigBytes && dims.consistent;
    if (!keep) {
      ++rows.skipped_invalid;
      continue;
    }
    rows.paths.emplace_back(r.path);
    rows.fingerprints.push_back(to_array<kFpRotationsBytes>(*r.fp_rotations));
    rows.color_sigs.push_back(to_array<kColorSigBytes>(*r.color_sig));
    rows.featureless.push_back(r.image_featureless.value_or(0) != 0);
    // A NULL file id stays empty rather than becoming "".
    rows.file_ids.push_back(r.file_id ? std::optional<std::string>(*r.file_id) : std::nullopt);
    rows.sizes.push_back(static_cast<uint64_t>(r.size_bytes));
    rows.mtimes_ns.push_back(r.mtime_ns);
    rows.dimensions.push_back(dims.value);
    rows.captured_ns.push_back(r.captured_ns);
  }
  return rows;
}

}  // namespace quendry::cache
