// Reading, binding and checksumming a `files` row column by column, in the list's order.
#include "engine/cache/internal/files_row.h"

#include <sqlite3.h>

#include "engine/cache/internal/sql.h"
#include "engine/cache/rows.h"

namespace quendry::cache {

// Holds the same text as kFilesColumnList.
const std::string_view kFileColumns = kFilesColumnList;

namespace {

// Reads the statement's columns one after the other, each as its kind, refusing a value of
// another type.
class ColumnReader {
 public:
  // Keeps a reference to the statement, which must outlive the reader. Each read takes the next
  // column from index 0, so reads must follow the list's order.
  explicit ColumnReader(const sqlite::Statement& s) : s_(s) {}

  Result<void, CacheError> read(files_column::Text& out) {
    int i = i_++;
    if (s_.column_type(i) != SQLITE_TEXT) return err(bad(i, "text"));
    // The view points into the statement's current row and is valid only until its next step or
    // reset.
    out = s_.column_text_view(i);
    return {};
  }
  Result<void, CacheError> read(files_column::Integer& out) {
    int i = i_++;
    if (s_.column_type(i) != SQLITE_INTEGER) return err(bad(i, "integer"));
    out = s_.column_int64(i);
    return {};
  }
  // This non-template overload wins over the optional template for blobs, whose inner span has no
  // reader of its own. A NULL leaves `out` unchanged and still advances the index.
  Result<void, CacheError> read(files_column::OptBlob& out) {
    int i = i_++;
    if (s_.column_type(i) == SQLITE_NULL) return {};
    if (s_.column_type(i) != SQLITE_BLOB) return err(bad(i, "blob"));
    out = s_.column_blob(i);
    return {};
  }
  // Serves OptText and OptInteger. A NULL leaves nullopt and skips the column here; otherwise the
  // inner overload reads the value and advances the index itself. For example, a NULL error at
  // index 9 moves i_ to 10.
  template <class T>
  Result<void, CacheError> read(std::optional<T>& out) {
    if (s_.column_type(i_) == SQLITE_NULL) {
      ++i_;
      return {};
    }
    T value{};
    QUENDRY_TRY(read(value));
    out = value;
    return {};
  }

 private:
  // Indexes count from 0, so a text in size_bytes gives "invalid column type at index 2: expected
  // integer".
  static CacheError bad(int i, const char* want) {
    return CacheError::sqlite("invalid column type at index " + std::to_string(i) + ": expected " +
                              want);
  }
  const sqlite::Statement& s_;
  int i_ = 0;
};

Result<void, sqlite::Failure> bind(sqlite::Statement& s, int i, files_column::Text v) {
  return s.bind_text(i, v);
}
Result<void, sqlite::Failure> bind(sqlite::Statement& s, int i, files_column::Integer v) {
  return s.bind_int64(i, v);
}
Result<void, sqlite::Failure> bind(sqlite::Statement& s, int i, std::span<const uint8_t> v) {
  return s.bind_blob(i, v);
}
// An absent value binds NULL; a present one goes to the overload for its inner type. A blob binds
// through the span overload.
template <class T>
Result<void, sqlite::Failure> bind(sqlite::Statement& s, int i, const std::optional<T>& v) {
  if (!v) return s.bind_null(i);
  return bind(s, i, *v);
}

}  // namespace

// The macro expands once per column in list order, so the reader's running index matches the
// SELECT's column order. The first mismatched column returns its error.
Result<FilesRow, CacheError> read_files_row(const sqlite::Statement& s) {
  ColumnReader c(s);
  FilesRow r;
#define QUENDRY_FILES_READ(name, kind) QUENDRY_TRY(c.read(r.name));
  QUENDRY_FILES_COLUMNS(QUENDRY_FILES_READ)
#undef QUENDRY_FILES_READ
  return r;
}

const std::string& insert_files_row_sql() {
  // Built once, on the first call. With the list's 24 columns the statement ends "VALUES
  // (?1,?2,...,?24)".
  static const std::string sql = [] {
    std::string text = "INSERT OR REPLACE INTO files (" + std::string(kFilesColumnList) +
                       ")\n                         VALUES (";
    for (size_t i = 1; i <= kFilesColumns.size(); ++i) {
      if (i > 1) text += ',';
      text += '?' + std::to_string(i);
    }
    return text + ")";
  }();
  return sql;
}

Result<void, CacheError> bind_files_row(sqlite::Statement& s, const FilesRow& row) {
  int i = 0;
// The pre-increment binds the first column to ?1, in step with the numbering of
// insert_files_row_sql.
#define QUENDRY_FILES_BIND(name, kind) QUENDRY_TRY(bind(s, ++i, row.name));
  QUENDRY_FILES_COLUMNS(QUENDRY_FILES_BIND)
#undef QUENDRY_FILES_BIND
  return {};
}

// schema_version, last_seen_epoch and checksum itself are left out, so moving a row's epoch leaves
// its checksum unchanged.
std::optional<RowFields> checksum_fields(const FilesRow& r) {
  RowFields f;
  f.path = r.path;
  f.file_id = r.file_id;
  f.size_bytes = r.size_bytes;
  f.mtime_ns = r.mtime_ns;
  f.pipeline_id = r.pipeline_id;
  f.algo_version = r.algo_version;
  f.scan_state = r.scan_state;
  f.error = r.error;
  f.orientation = r.orientation;
  f.icc_converted = r.icc_converted;
  f.authoritative = r.authoritative;
  f.bit_mix_guard = r.bit_mix_guard;
  f.image_featureless = r.image_featureless;
  f.width = r.width;
  f.height = r.height;
  f.captured_ns = r.captured_ns;
  // An "error" row's checksum covers no blob, whatever the row holds.
  if (r.scan_state == "ok") {
    // An "ok" row missing any of its five blobs has no checksum fields at all. Rows in any other
    // state leave `blobs` unset.
    if (!r.fp_rotations || !r.color_sig || !r.texture || !r.sharpness || !r.texture_guard)
      return std::nullopt;
    f.blobs = RowBlobs{*r.fp_rotations, *r.color_sig, *r.texture, *r.sharpness, *r.texture_guard};
  }
  return f;
}

}  // namespace quendry::cache
