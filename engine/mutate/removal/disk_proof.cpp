// The disk proof of a journal: one of its recorded photos where a run leaves a photo.
#include "engine/mutate/removal/disk_proof.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/internal/journal_births.h"
#include "engine/mutate/removal/settle.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"

namespace quendry::mutate {
namespace {

Result<std::vector<RecordedPhoto>, sqlite::Failure> recorded_photos(const sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(bool with_births, detail::has_item_births_table(db));
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(
          db, std::string("SELECT i.path, i.file_id, i.size_bytes, i.mtime_ns, i.content_hash, ") +
                  detail::item_birth_column(with_births) +
                  " FROM items i WHERE i.file_id IS NOT NULL ORDER BY i.run_id DESC, i.path"));
  std::vector<RecordedPhoto> out;
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    RecordedPhoto p;
    p.path = st.column_text(0);
    p.file_id = st.column_text(1);
    p.size_bytes = st.column_int64(2);
    p.mtime_ns = st.column_int64(3);
    p.content_hash = st.column_text(4);
    if (!st.column_is_null(5)) p.birth_ns = st.column_int64(5);
    out.push_back(std::move(p));
  }
  return out;
}

bool at_its_name(const RecordedPhoto& photo) {
  auto st = sys::lstat(photo.path);
  return st && has_recorded_identity(photo, *st, AT_FDCWD, photo.path);
}

bool under_a_safety_link(const RecordedPhoto& photo, DiskLook& look) {
  const PathSplit split = split_path(photo.path);
  for (const std::string& name : safety_link_names_in(split.folder, split.name, look)) {
    const std::string link = join_path(split.folder, name);
    auto st = sys::lstat(link);
    if (st && has_recorded_identity(photo, *st, AT_FDCWD, link)) return true;
  }
  return false;
}

}  // namespace

Result<bool, sqlite::Failure> journal_photo_on_disk(const sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(std::vector<RecordedPhoto> photos, recorded_photos(db));
  // A stat each first: most photos of a run that was stopped are still at their names.
  for (const RecordedPhoto& photo : photos)
    if (at_its_name(photo)) return true;
  DiskLook look;
  for (const RecordedPhoto& photo : photos) {
    if (under_a_safety_link(photo, look)) return true;
    if (trash_entry_of(photo, look)) return true;
  }
  return false;
}

}  // namespace quendry::mutate
