// Interrupted copies: the rows left in "copying", what their destinations hold now, and their
// settlement.
#include "engine/mutate/journal/copy_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/internal/not_found.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume.h"

namespace quendry::mutate {

const char* const kCopySettlementsSchema = R"(
CREATE TABLE IF NOT EXISTS copy_settlements (
  run_id      TEXT NOT NULL,
  source_path TEXT NOT NULL,
  dest_path   TEXT NOT NULL,
  settled_by  TEXT NOT NULL,
  settled_at  TEXT NOT NULL,
  PRIMARY KEY (run_id, source_path)
) STRICT;
)";

namespace {

constexpr std::array<std::string_view, 2> kSettledByTexts = {"destination_removed",
                                                             "destination_replaced"};

constexpr const char* kSettleSql =
    "INSERT OR REPLACE INTO copy_settlements (run_id, source_path, dest_path, settled_by, "
    "settled_at) VALUES (?1, ?2, ?3, ?4, datetime('now'))";

// One row in "copying", with the identity recorded for its very name, if any.
struct LeftoverRow {
  std::string run_id;
  std::string source_path;
  std::optional<std::string> dest_path;
  std::string dest_dir;
  std::optional<CopyDestinationIdentity> identity;
  // The folder of the first copy journaled after this one that made a file at the same name. A
  // file is created only at a free name, so in that same folder this copy's file was gone by
  // then, whatever the file system can tell of the file now there (on FAT its id is its name).
  std::optional<std::string> later_copy_folder_id;
};

// The rows in "copying" that no settlement covers, in the order their intents were written.
// Tables added since the first schema are read only where the journal has them.
std::string select_sql(bool with_destinations, bool with_settlements) {
  std::string sql = "SELECT c.run_id, c.source_path, c.dest_path, c.dest_dir, ";
  sql += with_destinations
             ? "(SELECT ld.folder_id FROM copies l JOIN copy_destinations ld "
               "ON ld.run_id = l.run_id AND ld.source_path = l.source_path "
               "AND ld.dest_path = l.dest_path "
               "WHERE l.dest_path = c.dest_path AND l.rowid > c.rowid ORDER BY l.rowid LIMIT 1), "
               "d.file_id, d.birth_ns, d.folder_id FROM copies c LEFT JOIN copy_destinations d "
               "ON d.run_id = c.run_id AND d.source_path = c.source_path "
               "AND d.dest_path = c.dest_path"
             : "NULL, NULL, NULL, NULL FROM copies c";
  sql += " WHERE c.state = 'copying'";
  if (with_settlements)
    sql +=
        " AND NOT EXISTS (SELECT 1 FROM copy_settlements s WHERE s.run_id = c.run_id "
        "AND s.source_path = c.source_path AND s.dest_path IS c.dest_path)";
  return sql + " ORDER BY c.rowid";
}

std::optional<std::string> optional_text(const sqlite::Statement& st, int i) {
  if (st.column_is_null(i)) return std::nullopt;
  return st.column_text(i);
}

Result<std::vector<LeftoverRow>, sqlite::Failure> read_leftovers(const sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(bool with_destinations, detail::has_table(db, "copy_destinations"));
  QUENDRY_TRY_ASSIGN(bool with_settlements, detail::has_table(db, "copy_settlements"));
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(db, select_sql(with_destinations, with_settlements)));
  std::vector<LeftoverRow> out;
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    LeftoverRow r{st.column_text(0), st.column_text(1), optional_text(st, 2),
                  st.column_text(3), std::nullopt,      optional_text(st, 4)};
    if (!st.column_is_null(5))
      r.identity = CopyDestinationIdentity{
          st.column_text(5),
          st.column_is_null(6) ? std::nullopt : std::optional<int64_t>(st.column_int64(6)),
          optional_text(st, 7)};
    out.push_back(std::move(r));
  }
  return out;
}

// Where the library and its disk are now, when they came back at another mount point.
struct WhereNow {
  std::vector<LibraryMove> library;  // the library folder's moves
  std::vector<LibraryMove> disks;    // the mount points of the disks that hold them
};

WhereNow where_now_of(const std::vector<LibraryMove>& moves) {
  WhereNow out{moves, {}};
  for (const LibraryMove& m : moves) {
    auto volume = classify_volume(m.current_root);
    if (!volume || volume->mount_point.empty()) continue;
    if (auto disk = disk_move_of(m, volume->mount_point);
        disk && std::find(out.disks.begin(), out.disks.end(), *disk) == out.disks.end())
      out.disks.push_back(std::move(*disk));
  }
  return out;
}

// Whether the folder at `folder` is there and is the one the stored id names.
bool folder_named(const std::string& folder, const std::string& stored_id) {
  auto st = sys::stat(folder);
  return st && S_ISDIR(st->st_mode) && stored_id_names(stored_id, file_id_text(*st, folder), *st);
}

// Where a leftover's destination is now: below its disk's mount point now when the folder it was
// made in is found there by its recorded id and not at its recorded path; else as recorded.
std::optional<std::string> destination_now(const LeftoverRow& row, const WhereNow& places) {
  if (!row.dest_path || places.disks.empty() || !row.identity || !row.identity->folder_id)
    return row.dest_path;
  const std::string& folder_id = *row.identity->folder_id;
  if (folder_named(parent_folder(*row.dest_path), folder_id)) return row.dest_path;
  const std::string moved = path_now(places.disks, *row.dest_path);
  if (moved != *row.dest_path && folder_named(parent_folder(moved), folder_id)) return moved;
  return row.dest_path;
}

// OfAnotherMount: the copy's destination was, or the folder at its path now is, on a volume
// without a lasting name, and the folder there is not the one the copy was made in: what became of
// the copy only the mount it was made on can show. It is neither listed nor settled.
enum class DestinationNow { HoldsTheCopysFile, Removed, Replaced, CannotTell, OfAnotherMount };

// What the destination of a leftover holds now at `dest_path` (where it is now). Only what the
// disk shows settles a leftover: a folder that is not there may be on a disk that is away, and
// another folder at its path may be the mount point such a disk left behind.
DestinationNow look_at(const LeftoverRow& row, const std::optional<std::string>& dest_path) {
  if (!dest_path) return DestinationNow::CannotTell;
  const std::string& path = *dest_path;
  const std::string folder = parent_folder(path);
  const bool mount_record =
      row.identity && (is_mount_file_id(row.identity->file_id) ||
                       (row.identity->folder_id && is_mount_file_id(*row.identity->folder_id)));
  auto folder_st = sys::stat(folder);
  if (!folder_st || !S_ISDIR(folder_st->st_mode))
    return mount_record ? DestinationNow::OfAnotherMount : DestinationNow::CannotTell;
  const std::string folder_now = file_id_text(*folder_st, folder);
  auto names_folder = [&](const std::string& stored) {
    return stored_id_names(stored, folder_now, *folder_st);
  };
  if ((mount_record || is_mount_file_id(folder_now)) &&
      !(row.identity && row.identity->folder_id && names_folder(*row.identity->folder_id)))
    return DestinationNow::OfAnotherMount;
  if (row.identity && row.identity->folder_id) {
    if (!names_folder(*row.identity->folder_id)) return DestinationNow::CannotTell;
    if (row.later_copy_folder_id && names_folder(*row.later_copy_folder_id))
      return DestinationNow::Replaced;
  }
  auto st = sys::lstat(path);
  if (!st)
    return detail::is_not_found(st.error().code) ? DestinationNow::Removed
                                                 : DestinationNow::CannotTell;
  // Recorded by a program that kept no identity: anything at the name may be the partial file.
  if (!row.identity) return DestinationNow::HoldsTheCopysFile;
  if (!stored_id_names(row.identity->file_id, file_id_text(*st, path), *st))
    return DestinationNow::Replaced;
  // The same inode number may have been given to a file made after this one was removed.
  if (row.identity->birth_ns) {
    std::optional<int64_t> born = birth_ns_of(AT_FDCWD, path, st->st_ino);
    if (!born) return DestinationNow::CannotTell;
    if (*born != *row.identity->birth_ns) return DestinationNow::Replaced;
  }
  return DestinationNow::HoldsTheCopysFile;
}

bool still_listed(DestinationNow now) {
  return now == DestinationNow::HoldsTheCopysFile || now == DestinationNow::CannotTell;
}

// The leftover as the person is shown it: where its paths are now, with those the copy recorded
// where they differ.
InterruptedCopy interrupted_copy_of(const LeftoverRow& row, const WhereNow& places,
                                    const std::optional<std::string>& dest_now) {
  InterruptedCopy c{path_now(places.library, row.source_path),
                    dest_now.value_or(row.dest_path.value_or(row.dest_dir))};
  if (c.source_path != row.source_path) c.recorded_source = row.source_path;
  if (dest_now != row.dest_path) c.recorded_destination = row.dest_path;
  return c;
}

Result<std::vector<SettledCopy>, sqlite::Failure> settle_rows(sqlite::Connection& db,
                                                              const std::vector<LeftoverRow>& rows,
                                                              const WhereNow& places) {
  std::vector<SettledCopy> settled;
  for (const LeftoverRow& row : rows) {
    DestinationNow now = look_at(row, destination_now(row, places));
    if (still_listed(now) || now == DestinationNow::OfAnotherMount) continue;
    settled.push_back({row.run_id, row.source_path, *row.dest_path,
                       now == DestinationNow::Removed ? CopySettledBy::DestinationRemoved
                                                      : CopySettledBy::DestinationReplaced});
  }
  if (settled.empty()) return settled;
  QUENDRY_TRY(db.exec(kCopySettlementsSchema));
  QUENDRY_TRY_ASSIGN(sqlite::Statement st, sqlite::Statement::prepare(db, kSettleSql));
  for (const SettledCopy& s : settled) {
    QUENDRY_TRY(st.bind_text(1, s.run_id));
    QUENDRY_TRY(st.bind_text(2, s.source_path));
    QUENDRY_TRY(st.bind_text(3, s.destination));
    QUENDRY_TRY(st.bind_text(4, copy_settled_by_text(s.by)));
    auto stepped = st.step();
    st.reset();
    if (!stepped) return err(std::move(stepped).error());
  }
  return settled;
}

}  // namespace

std::string_view copy_settled_by_text(CopySettledBy by) {
  return kSettledByTexts[static_cast<size_t>(by)];
}

std::optional<CopySettledBy> parse_copy_settled_by(std::string_view text) {
  for (size_t i = 0; i < kSettledByTexts.size(); ++i)
    if (kSettledByTexts[i] == text) return static_cast<CopySettledBy>(i);
  return std::nullopt;
}

Result<std::vector<InterruptedCopy>, JournalError> leftover_copies(
    Journal& journal, const std::vector<LibraryMove>& moves) {
  auto rows = read_leftovers(journal.connection());
  if (!rows) return err(std::move(rows).error());
  const WhereNow places = where_now_of(moves);
  std::vector<InterruptedCopy> out;
  for (const LeftoverRow& row : *rows) {
    const std::optional<std::string> dest_now = destination_now(row, places);
    if (still_listed(look_at(row, dest_now)))
      out.push_back(interrupted_copy_of(row, places, dest_now));
  }
  return out;
}

Result<std::vector<SettledCopy>, JournalError> settle_copy_leftovers(
    const Journal& journal, RunLease& lease, const std::vector<LibraryMove>& moves) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  auto settled = [&]() -> Result<std::vector<SettledCopy>, sqlite::Failure> {
    QUENDRY_TRY_ASSIGN(std::vector<LeftoverRow> rows, read_leftovers(db));
    return settle_rows(db, rows, where_now_of(moves));
  }();
  // The transaction rolls back when it is dropped uncommitted: nothing is recorded.
  if (!settled) return err(std::move(settled).error());
  QUENDRY_TRY(txn.commit());
  return std::move(settled).value();
}

}  // namespace quendry::mutate
