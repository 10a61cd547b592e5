// The columns of the `files` table as one list, and the row value that every read and write of the
// table goes through: the SELECT list, the decoding, the INSERT and its binds are all made from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/cache/cache_error.h"
#include "engine/cache/row_checksum.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::cache {

// How a row holds each kind of column. Texts and blobs are views: into the statement's current
// row when read (valid until its next step or reset), into the writer's values when written.
namespace files_column {
using Text = std::string_view;
using OptText = std::optional<std::string_view>;
using Integer = int64_t;
using OptInteger = std::optional<int64_t>;
using OptBlob = std::optional<std::span<const uint8_t>>;
}  // namespace files_column

// Every column of `files`, in the table's order, with how a row holds it: X(name, kind). A column
// is added here and in the CREATE TABLE text, which stays literal because its bytes are held to a
// digest per schema version; a test checks this list against the table that text creates.
#define QUENDRY_FILES_COLUMNS(X)   \
  X(path, Text)                    \
  X(file_id, OptText)              \
  X(size_bytes, Integer)           \
  X(mtime_ns, Integer)             \
  X(schema_version, Integer)       \
  X(pipeline_id, Text)             \
  X(algo_version, Text)            \
  X(last_seen_epoch, OptInteger)   \
  X(scan_state, Text)              \
  X(error, OptText)                \
  X(orientation, OptInteger)       \
  X(icc_converted, OptInteger)     \
  X(authoritative, Integer)        \
  X(fp_rotations, OptBlob)         \
  X(color_sig, OptBlob)            \
  X(texture, OptBlob)              \
  X(sharpness, OptBlob)            \
  X(texture_guard, OptBlob)        \
  X(bit_mix_guard, OptInteger)     \
  X(image_featureless, OptInteger) \
  X(width, OptInteger)             \
  X(height, OptInteger)            \
  X(captured_ns, OptInteger)       \
  X(checksum, Integer)

// One `files` row, one member per column, before any trust decision.
struct FilesRow {
#define QUENDRY_FILES_MEMBER(name, kind) files_column::kind name{};
  QUENDRY_FILES_COLUMNS(QUENDRY_FILES_MEMBER)
#undef QUENDRY_FILES_MEMBER
};

// A column's name, the type the table declares for it and whether it may hold NULL, as its kind
// implies them.
struct FilesColumn {
  std::string_view name;
  std::string_view sql_type;  // "TEXT", "INTEGER" or "BLOB"
  bool nullable = false;
};

namespace files_column {
template <class Kind>
constexpr FilesColumn describe(std::string_view name) {
  if constexpr (std::is_same_v<Kind, Text>) {
    return {name, "TEXT", false};
  } else if constexpr (std::is_same_v<Kind, OptText>) {
    return {name, "TEXT", true};
  } else if constexpr (std::is_same_v<Kind, Integer>) {
    return {name, "INTEGER", false};
  } else if constexpr (std::is_same_v<Kind, OptInteger>) {
    return {name, "INTEGER", true};
  } else {
    static_assert(std::is_same_v<Kind, OptBlob>, "a column kind without its table type");
    return {name, "BLOB", true};
  }
}
}  // namespace files_column

#define QUENDRY_FILES_DESCRIBED(name, kind) files_column::describe<files_column::kind>(#name),
#define QUENDRY_FILES_LISTED(name, kind) ", " #name

inline constexpr auto kFilesColumns =
    std::to_array<FilesColumn>({QUENDRY_FILES_COLUMNS(QUENDRY_FILES_DESCRIBED)});

// "path, file_id, ...": every column, in the table's order.
inline constexpr std::string_view kFilesColumnList =
    std::string_view(QUENDRY_FILES_COLUMNS(QUENDRY_FILES_LISTED)).substr(2);

#undef QUENDRY_FILES_DESCRIBED
#undef QUENDRY_FILES_LISTED

// Reads a row from a statement that selected kFilesColumnList, starting at its first column.
Result<FilesRow, CacheError> read_files_row(const sqlite::Statement& s);

// "INSERT OR REPLACE INTO files (every column) VALUES (?1, ...)", one parameter per column.
const std::string& insert_files_row_sql();

// Binds every column of the row to the insert's parameters.
Result<void, CacheError> bind_files_row(sqlite::Statement& s, const FilesRow& row);

// The fields the row's checksum covers; none for an "ok" row that lacks one of its five blobs.
// Texts and blobs view the row's.
std::optional<RowFields> checksum_fields(const FilesRow& row);

}  // namespace quendry::cache
