// The disk proof of a journal: one of its recorded photos where a run leaves a photo, as settling
// tells it.
#include "engine/mutate/removal/disk_proof.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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

// What a name of a recorded photo shows: nothing of it, a file with its inode, size and time that
// is not it, or the photo.
enum class AtName { Nothing, Lookalike, Photo };
AtName what_is_at(const RecordedPhoto& photo, const std::string& path, DiskLook& look) {
  auto st = sys::lstat(path);
  if (!st || !has_recorded_identity(photo, *st, AT_FDCWD, path)) return AtName::Nothing;
  return is_recorded_photo(photo, *st, AT_FDCWD, path, look) ? AtName::Photo : AtName::Lookalike;
}

// Where the photos are, looked for as a run leaves them.
JournalPhotos look_for(const std::vector<RecordedPhoto>& photos, DiskLook& look) {
  bool lookalike = false;
  auto seen = [&](AtName at) {
    lookalike = lookalike || at == AtName::Lookalike;
    return at == AtName::Photo;
  };
  // A look at each name first: most photos of a run that was stopped are still at their names.
  for (const RecordedPhoto& photo : photos)
    if (seen(what_is_at(photo, photo.path, look))) return JournalPhotos::OnThisDisk;
  for (const RecordedPhoto& photo : photos) {
    const PathSplit split = split_path(photo.path);
    for (const std::string& name : safety_link_names_in(split.folder, split.name, look))
      if (seen(what_is_at(photo, join_path(split.folder, name), look)))
        return JournalPhotos::OnThisDisk;
    if (trash_entry_of(photo, look)) return JournalPhotos::OnThisDisk;
  }
  return lookalike ? JournalPhotos::OnlyLookalikes : JournalPhotos::NotHere;
}

}  // namespace

Result<JournalPhotos, sqlite::Failure> journal_photos_on_disk(const sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(std::vector<RecordedPhoto> photos, recorded_photos(db));
  // The photos whose birth time a run recorded speak first: a copy of the disk holds the others'
  // bytes as well, and only a birth time tells it from the disk. The bytes speak where no photo
  // with a birth time is found at all.
  const auto unborn = std::stable_partition(
      photos.begin(), photos.end(), [](const RecordedPhoto& p) { return p.birth_ns.has_value(); });
  DiskLook look;
  const JournalPhotos by_birth = look_for({photos.begin(), unborn}, look);
  if (by_birth != JournalPhotos::NotHere) return by_birth;
  return look_for({unborn, photos.end()}, look);
}

}  // namespace quendry::mutate
