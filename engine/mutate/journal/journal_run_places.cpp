// The places of removal runs, and the paths they recorded read where the library is now.
#include "engine/mutate/journal/journal_run_places.h"

#include <algorithm>
#include <map>
#include <optional>

#include "engine/mutate/internal/journal_write.h"
#include "engine/platform/file_id.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/syscalls.h"

namespace quendry::mutate {

const char* const kRunPlacesSchema = R"(
CREATE TABLE IF NOT EXISTS run_places (
  run_id       TEXT PRIMARY KEY,
  library_root TEXT NOT NULL,
  volume_id    TEXT NOT NULL,
  root_file_id TEXT NOT NULL
) STRICT;
)";

namespace {

Result<bool, sqlite::Failure> has_run_places_table(const sqlite::Connection& db) {
  return detail::has_table(db, "run_places");
}

}  // namespace

Result<void, JournalError> record_run_place(const Journal& journal, RunLease& lease,
                                            const std::string& library_root,
                                            const std::string& root_file_id) {
  QUENDRY_TRY(detail::check_lease(journal, lease));
  sqlite::Connection& db = lease.connection();
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  QUENDRY_TRY(db.exec(kRunPlacesSchema));
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(
          db,
          "INSERT OR REPLACE INTO run_places "
          "(run_id, library_root, volume_id, root_file_id) VALUES (?1, ?2, ?3, ?4)"));
  const auto parts = split_file_id(root_file_id);
  QUENDRY_TRY(st.bind_text(1, journal.run_id()));
  QUENDRY_TRY(st.bind_text(2, library_root));
  QUENDRY_TRY(st.bind_text(3, parts ? std::string(parts->volume) : std::string()));
  QUENDRY_TRY(st.bind_text(4, root_file_id));
  QUENDRY_TRY(st.step());
  QUENDRY_TRY(txn.commit());
  return {};
}

Result<std::vector<RunPlace>, JournalError> run_places(Journal& journal) {
  const sqlite::Connection& db = journal.connection();
  std::vector<RunPlace> out;
  QUENDRY_TRY_ASSIGN(bool there, has_run_places_table(db));
  if (!there) return out;
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement st,
      sqlite::Statement::prepare(db,
                                 "SELECT run_id, library_root, volume_id, root_file_id "
                                 "FROM run_places ORDER BY run_id"));
  for (;;) {
    QUENDRY_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    out.push_back({st.column_text(0), st.column_text(1), st.column_text(2), st.column_text(3)});
  }
  return out;
}

namespace {

// Whether the place's folder is the folder at `current_root` under another path.
bool elsewhere_under_our_id(const RunPlace& place, const std::string& current_root,
                            const std::string& current_root_id,
                            const struct stat& current_root_st) {
  return place.library_root != current_root &&
         stored_id_names(place.root_file_id, current_root_id, current_root_st);
}

// The device of the place's folder, when it is still there at its own path under the id it
// recorded; nothing when it is gone.
std::optional<dev_t> device_still_there(const RunPlace& place) {
  auto st = sys::stat(place.library_root);
  if (!st || !S_ISDIR(st->st_mode)) return std::nullopt;
  if (!stored_id_names(place.root_file_id, file_id_text(*st, place.library_root), *st))
    return std::nullopt;
  return st->st_dev;
}

}  // namespace

PlacesNow places_now(const std::vector<RunPlace>& places, const std::string& current_root,
                     const std::string& current_root_id, const struct stat& current_root_st) {
  PlacesNow out;
  // By recorded folder, each looked at once: the device it is on, when it is still there.
  std::map<std::string, std::optional<dev_t>> there;
  for (const RunPlace& place : places) {
    if (!elsewhere_under_our_id(place, current_root, current_root_id, current_root_st)) continue;
    auto [it, fresh] = there.try_emplace(place.library_root);
    if (fresh) it->second = device_still_there(place);
    // A folder of that id still there on another device is another copy of the disk: a clone is
    // never mounted on the device of its original. On the same device it is the very folder at
    // another place (a bind mount, a second mount of the disk): its runs are this library's.
    if (it->second && *it->second != current_root_st.st_dev) {
      out.runs_of_another_copy.insert(place.run_id);
      continue;
    }
    LibraryMove move{place.library_root, current_root};
    if (std::find(out.moves.begin(), out.moves.end(), move) == out.moves.end())
      out.moves.push_back(std::move(move));
  }
  return out;
}

}  // namespace quendry::mutate
