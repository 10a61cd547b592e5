// Where a library's journal lives, and the journals kept under another name of its folder that
// are moved there: under another text of the same volume (the same disk by construction), or
// under the folder's device number by the last release (only once one of its photos shows it is
// this disk's, leaving beside the old name a mark of where it went).
#include "engine/mutate/lease/journal_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/internal/journal_write.h"
#include "engine/mutate/internal/mutate_error_texts.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/lease/lock_files.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/disk_proof.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"
#include "engine/platform/whole_file.h"

namespace quendry::mutate {
namespace {

std::string journal_name_for(const std::string& id) {
  return sha256_hex("brevalith-journal-v2:" + id).substr(0, 32) + ".db";
}

// The journal's file names: the first 32 hex digits of SHA-256 over the identity of the canonical
// library folder (the anchor path's parent); the names it had under the other texts of the
// folder's volume; and the name the last release gave it, after the folder's device number.
struct JournalNames {
  std::string name;
  std::vector<std::string> other_texts;
  std::optional<std::string> device_number;
};

// A folder on a volume without a lasting name has no journal: one named for its mount could not
// be found again once the disk is put back, and a run killed there would never be reported.
// Nothing when it has none.
Result<std::optional<JournalNames>, MutateError> journal_file_names(
    const std::string& anchor_path) {
  std::string folder = parent_folder(anchor_path);
  auto canonical = canonical_path(folder);
  if (!canonical) return err(MutateError::Io{canonical.error()});
  auto st = sys::stat(*canonical);
  std::optional<std::string> id;
  if (st) id = mounted_file_id_text(*st, AT_FDCWD, canonical->c_str());
  if (!id)
    return err(MutateError::UntrustedLockDir{
        utf8_lossy(*canonical), "the library directory has no stable identity on this filesystem"});
  if (is_mount_file_id(*id)) return std::optional<JournalNames>();
  JournalNames names;
  names.name = journal_name_for(*id);
  for (const std::string& earlier : earlier_text_file_ids(*st, AT_FDCWD, canonical->c_str(), *id))
    names.other_texts.push_back(journal_name_for(earlier));
  if (const std::string old = device_number_file_id(*st); old != *id)
    names.device_number = journal_name_for(old);
  return std::optional<JournalNames>(std::move(names));
}

Result<bool, MutateError> exists(const std::string& path) {
  auto st = sys::lstat(path);
  if (st) return true;
  if (st.error().code != ENOENT) return err(MutateError::Io{st.error()});
  return false;
}

enum class Proof { SameVolume, PhotoOnDisk };
enum class Adoption { Moved, InUse, NotThisDisk };

void unlink_quietly(const std::string& path) {
  (void)sys::unlinkat(AT_FDCWD, path, 0);
}

// Beside the name a journal of the last release had, once its disk has taken it: the name it went
// to. Another disk given the same device number still finds the journal through it, to ask
// whether the last release's other stores of that number are its own (a cp -a backup of the disk
// has files of the same inodes, sizes and times, which the dismissal records alone cannot tell).
std::string moved_to_path(const std::string& old_journal) {
  return old_journal + ".moved-to";
}
// A journal's file name is 35 bytes; a mark longer than this is not one of ours.
constexpr uint64_t kMaxMarkBytes = 256;

// Moves the journal at `from` to `to` with its log folded in first, so that nothing committed
// stays behind in a log that SQLite would look for under the old name. Done under the journal's
// inode lock, which every run lease takes: no run writes to it meanwhile. A journal in use (the
// lock held, a reader keeping the log) is left where it is this time.
Result<Adoption, MutateError> adopt_journal(const std::string& from, const std::string& to,
                                            Proof proof) {
  QUENDRY_TRY_ASSIGN(auto lock_path, inode_lock_path(from));
  if (!lock_path) return Adoption::InUse;
  QUENDRY_TRY_ASSIGN(auto lock, lock_registry_acquire(*lock_path));
  if (!lock) return Adoption::InUse;

  auto db = sqlite::Connection::open(from, detail::kJournalReadWrite);
  if (!db) return err(MutateError(JournalError(std::move(db).error())));
  if (proof == Proof::PhotoOnDisk) {
    auto on_disk = journal_photos_on_disk(*db);
    if (!on_disk) return err(MutateError(JournalError(std::move(on_disk).error())));
    if (*on_disk != JournalPhotos::OnThisDisk) return Adoption::NotThisDisk;
  }
  if (auto folded = wal_checkpoint_truncate(*db); !folded) {
    if (folded.error().is<JournalError::CheckpointIncomplete>()) return Adoption::InUse;
    return err(MutateError(std::move(folded).error()));
  }
  db->close();

  if (auto moved = sys::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); !moved) {
    if (moved.error().code == EEXIST) return Adoption::InUse;
    return err(MutateError::Io{moved.error()});
  }
  if (auto flushed = sys::fsync_dir(parent_folder(to)); !flushed)
    return err(MutateError::Io{flushed.error()});
  // The log was folded in and is empty: what is left under the old name belongs to no journal.
  for (const char* suffix : {"-wal", "-shm"}) unlink_quietly(from + suffix);
  // Without the mark, another disk of the number is judged by what the stores themselves show.
  if (proof == Proof::PhotoOnDisk)
    (void)write_file_atomically(moved_to_path(from), split_path(to).name, {.mode = 0600});
  return Adoption::Moved;
}

// The journal in `journals`: under its name; or kept under another name of the folder, moved to
// its name (or used where it is while it cannot be moved). Nothing when there is none, or only
// one of the last release's that no photo of this disk is in.
Result<std::optional<std::string>, MutateError> locate_journal(const std::string& journals,
                                                               const JournalNames& names) {
  const std::string path = join_path(journals, names.name);
  QUENDRY_TRY_ASSIGN(bool there, exists(path));
  if (there) return std::optional<std::string>(path);
  auto adopt = [&](const std::string& name,
                   Proof proof) -> Result<std::optional<std::string>, MutateError> {
    const std::string kept = join_path(journals, name);
    QUENDRY_TRY_ASSIGN(bool kept_there, exists(kept));
    if (!kept_there) return std::optional<std::string>();
    QUENDRY_TRY_ASSIGN(Adoption adopted, adopt_journal(kept, path, proof));
    switch (adopted) {
      case Adoption::Moved:
        return std::optional<std::string>(path);
      case Adoption::InUse:
        return std::optional<std::string>(kept);
      case Adoption::NotThisDisk:
        break;
    }
    return std::optional<std::string>();
  };
  for (const std::string& name : names.other_texts) {
    QUENDRY_TRY_ASSIGN(auto found, adopt(name, Proof::SameVolume));
    if (found) return found;
  }
  // Another disk given the same device number, with a folder of the same inode at the same
  // place, would find the same name: that journal is left for the disk its photos are on.
  if (names.device_number) return adopt(*names.device_number, Proof::PhotoOnDisk);
  return std::optional<std::string>();
}

}  // namespace

Result<std::optional<JournalPhotos>, MutateError> last_release_journal_photos(
    const std::string& anchor_path) {
  QUENDRY_TRY_ASSIGN(std::optional<JournalNames> found, journal_file_names(anchor_path));
  // A volume without a lasting name had no journal that could be named after it.
  if (!found || !found->device_number) return std::optional<JournalPhotos>();
  const JournalNames& names = *found;
  auto journals = existing_private_data_dir(kJournalsDir);
  if (!journals) return err(std::move(journals).error());
  if (!*journals) return std::optional<JournalPhotos>();
  std::string path = join_path(**journals, *names.device_number);
  QUENDRY_TRY_ASSIGN(bool there, exists(path));
  if (!there) {
    // Taken by its disk, whose name for it the mark gives: this disk's own, or another's.
    auto mark = read_whole_file(moved_to_path(path), kMaxMarkBytes);
    if (!mark) return std::optional<JournalPhotos>();
    const std::string moved(mark->bytes.begin(), mark->bytes.end());
    if (moved == names.name) return std::optional<JournalPhotos>(JournalPhotos::OnThisDisk);
    if (moved.find('/') != std::string::npos || !moved.ends_with(".db"))
      return std::optional<JournalPhotos>();
    path = join_path(**journals, moved);
    QUENDRY_TRY_ASSIGN(there, exists(path));
    if (!there) return std::optional<JournalPhotos>();
  }
  // Read as it stands on disk, without a lock or a log: the journal may be its own disk's, in use.
  auto db = sqlite::Connection::open("file:" + sqlite_uri_for_path(path) + "?immutable=1",
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return err(MutateError(JournalError(std::move(db).error())));
  auto on_disk = journal_photos_on_disk(*db);
  if (!on_disk) return err(MutateError(JournalError(std::move(on_disk).error())));
  return std::optional<JournalPhotos>(*on_disk);
}

Result<std::string, MutateError> journal_path_for_library(const std::string& anchor_path) {
  QUENDRY_TRY_ASSIGN(std::optional<JournalNames> names, journal_file_names(anchor_path));
  if (!names)
    return err(MutateError::UntrustedLockDir{utf8_lossy(parent_folder(anchor_path)),
                                             texts::kNoLastingName});
  auto journals = private_data_dir(kJournalsDir);
  if (!journals) return err(std::move(journals).error());
  QUENDRY_TRY_ASSIGN(auto located, locate_journal(*journals, *names));
  if (located) return std::move(*located);
  return join_path(*journals, names->name);
}

Result<std::optional<std::string>, MutateError> existing_journal_path_for_library(
    const std::string& anchor_path) {
  QUENDRY_TRY_ASSIGN(std::optional<JournalNames> names, journal_file_names(anchor_path));
  if (!names) return std::optional<std::string>();
  auto journals = existing_private_data_dir(kJournalsDir);
  if (!journals) return err(std::move(journals).error());
  if (!*journals) return std::optional<std::string>();
  return locate_journal(**journals, *names);
}

}  // namespace quendry::mutate
