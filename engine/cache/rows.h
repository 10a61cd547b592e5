// Reading `files` rows: the trusted lookup of one file during a scan, and the load of one
// epoch's usable rows into per-file columns for the comparison.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cache/cache_error.h"
#include "engine/cache/store.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::cache {

// Every column of `files`, comma-separated in the table's order: what lookups and loads select.
extern const std::string_view kFileColumns;

inline constexpr size_t kFpRotationsBytes = 64;
inline constexpr size_t kColorSigBytes = 12;
inline constexpr size_t kDoubleBytes = 8;

using FpRotations = std::array<uint8_t, kFpRotationsBytes>;
using ColorSig = std::array<uint8_t, kColorSigBytes>;

// A trusted "ok" row as a lookup returns it.
struct CachedFingerprint {
  FpRotations fp_rotations{};
  double texture = 0;
  double sharpness = 0;
  double texture_guard = 0;
  ColorSig color_sig{};
  uint32_t bit_mix_guard = 0;
  uint8_t orientation = 1;
  bool image_featureless = false;
  bool icc_converted = false;

  bool operator==(const CachedFingerprint&) const = default;
};

struct CacheLookup {
  enum class Kind { Miss, CachedError, Record };
  Kind kind = Kind::Miss;
  std::string error;         // CachedError: the stored failure message ("" when NULL)
  CachedFingerprint record;  // Record
  // The row names the file by the id it had before volumes were named by their identity (the
  // device number where the volume stands now): a hit, whose row should take the id of now.
  bool outdated_file_id = false;
  // The path of the row that holds the file, when no row has its path now: its volume came back
  // at another mount point (or under another folder name), and the row was found by the file's
  // stable id. The hit copies the row to the path of now.
  std::optional<std::string> found_at;

  static CacheLookup miss() { return {}; }
};

// One epoch's usable rows, ascending by path (byte order), one entry per row in each column.
struct EpochRows {
  std::vector<std::string> paths;
  std::vector<FpRotations> fingerprints;
  std::vector<ColorSig> color_sigs;
  std::vector<bool> featureless;
  std::vector<std::optional<std::string>> file_ids;
  std::vector<uint64_t> sizes;
  std::vector<int64_t> mtimes_ns;
  std::vector<std::optional<std::pair<uint32_t, uint32_t>>> dimensions;  // (width, height)
  std::vector<std::optional<int64_t>> captured_ns;
  uint64_t skipped_invalid = 0;  // selected rows left out as invalid

  size_t size() const { return paths.size(); }
};

// Whether a row's stored file id names the file whose id is `current`: the same text, the same
// file under another text of its volume, or the same inode under the device-number form ids had
// before volumes were named by their identity. The row's path, size and time are compared
// besides, so the inode is enough to adopt it.
bool row_names_file(std::string_view stored, std::string_view current);
// Whether the stored id is such an older form of `current` (and not `current` itself).
bool row_id_outdated(std::string_view stored, std::string_view current);

// Whether the cache holds a row that can be trusted for the file in its present state: the row
// of its path, or where there is none, a row that names its stable id (a device-number id names
// no file on another disk given the same number, and finds none). The reader's statements are
// reset before returning, so no read stays open between lookups.
Result<CacheLookup, CacheError> lookup_file(CacheReader& reader, const std::string& path,
                                            const std::optional<std::string>& file_id,
                                            uint64_t size_bytes, int64_t mtime_ns);

// Loads every verified "ok" row of `epoch` written with these versions.
Result<EpochRows, CacheError> load_epoch_rows(sqlite::Connection& connection,
                                              const std::string& pipeline_id,
                                              const std::string& algo_version,
                                              int64_t schema_version, int64_t epoch);

// The fingerprint words of a rotation set as stored: 16 bytes per rotation, little-endian words.
FpRotations encode_fp_rotations(const std::array<std::array<uint32_t, 4>, 4>& bits);
std::array<uint8_t, 8> encode_f64(double v);
double decode_f64(std::span<const uint8_t> b);

}  // namespace quendry::cache
