// The dismissal file: its name, loading (damaged files moved aside), atomic saves, and the
// dismiss and undismiss operations that save after each change.
#include "app/review/store/dismissal_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <tuple>

#include "app/review/store/internal/dismissal_file_texts.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/hex.h"
#include "engine/platform/path_components.h"
#include "engine/platform/set_aside.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume_text.h"

namespace quendry::review {
namespace {

// Reads the whole file; ENOENT (and a missing folder) is reported as none without an error.
enum class ReadOutcome { Missing, Read, Failed };
ReadOutcome read_file(const std::string& path, std::string& out, std::string& failure) {
  auto fd = sys::open(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) {
    if (fd.error().code == ENOENT || fd.error().code == ENOTDIR) return ReadOutcome::Missing;
    failure = fd.error().text();
    return ReadOutcome::Failed;
  }
  auto st = sys::fstat(fd->get());
  if (!st) {
    failure = st.error().text();
    return ReadOutcome::Failed;
  }
  if (!S_ISREG(st->st_mode)) {
    failure = "not a regular file";
    return ReadOutcome::Failed;
  }
  if (static_cast<uint64_t>(st->st_size) > kMaxDismissalFileBytes) {
    failure = "larger than " + std::to_string(kMaxDismissalFileBytes) + " bytes";
    return ReadOutcome::Failed;
  }
  out.resize(static_cast<size_t>(st->st_size) + 1);
  auto n = sys::read_full(fd->get(), out.data(), out.size());
  if (!n) {
    failure = n.error().text();
    return ReadOutcome::Failed;
  }
  if (*n > static_cast<size_t>(st->st_size)) {  // grew while being read
    failure = "changed while being read";
    return ReadOutcome::Failed;
  }
  out.resize(*n);
  return ReadOutcome::Read;
}

void report_save_failure(const char* format, uint64_t group_index, const std::string& error) {
  std::fputs(fmt::format(fmt::runtime(format), group_index, error).c_str(), stderr);
}

// After a save of the store's records: one that succeeded wrote every change, so none is unsaved.
// One that failed leaves this change out of the file; a change that undoes an unsaved one brings
// the group back to what the file says, so neither is unsaved any more.
void note_save(DismissalStore& store, uint64_t group_index, bool dismissed,
               const Result<void, std::string>& saved) {
  if (saved) {
    store.unsaved.clear();
    return;
  }
  auto& unsaved = store.unsaved;
  auto at = std::find_if(unsaved.begin(), unsaved.end(),
                         [&](const UnsavedDismissalDto& u) { return u.group_id >= group_index; });
  if (at != unsaved.end() && at->group_id == group_index) {
    if (at->dismissed != dismissed) {
      unsaved.erase(at);
      return;
    }
    at->cause = saved.error();
    return;
  }
  unsaved.insert(at, UnsavedDismissalDto{group_index, dismissed, saved.error()});
}

}  // namespace

std::string dismissals_path(std::string_view settings_folder, std::string_view library_key) {
  const auto digest = sha256(library_key);
  std::string folder(settings_folder);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "dismissals/" + hex_lower(digest.data(), 8) + ".json";
}

namespace {

// The records of a file that reads and parses; nothing for any other.
std::optional<std::vector<DismissalRecord>> read_records(const std::string& path) {
  std::string text, failure;
  if (read_file(path, text, failure) != ReadOutcome::Read) return std::nullopt;
  return parse_dismissals(text);
}

// Fingerprints written under another text of the volume now named `volume` (volume_text.h) read
// as that volume's. Each fingerprint list stays sorted.
void rename_volume_texts(std::vector<DismissalRecord>& records, std::string_view volume) {
  for (DismissalRecord& record : records) {
    bool touched = false;
    for (MemberFingerprint& f : record.member_fingerprints) {
      auto parts = split_file_id(f.file_id);
      if (!parts || parts->volume == volume || !volume_text_names(parts->volume, volume)) continue;
      f.file_id = std::string(volume) + ":" + std::to_string(parts->inode);
      touched = true;
    }
    if (touched) std::sort(record.member_fingerprints.begin(), record.member_fingerprints.end());
  }
}

// A file kept under another text of the library's volume is the same library's: moved to the
// name of its id now with its fingerprints read as that id's volume, unless a file is there
// already. Its records are never dropped for a name: kept where it is while it cannot be moved.
void adopt_other_text_file(const std::string& old_path, const std::string& path,
                           std::string_view volume) {
  if (sys::lstat(path).ok() || !sys::lstat(old_path).ok()) return;
  auto records = read_records(old_path);
  if (!records) return;
  rename_volume_texts(*records, volume);
  DismissalStore moved;
  moved.records = std::move(*records);
  moved.path = path;
  if (!save_dismissals(moved)) return;
  (void)sys::unlinkat(AT_FDCWD, old_path, 0);
}

// The inode, size and time a fingerprint of the last release names, on the device it names.
struct OldMember {
  uint64_t inode = 0;
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  bool operator<(const OldMember& o) const {
    return std::tie(inode, size_bytes, mtime_ns) < std::tie(o.inode, o.size_bytes, o.mtime_ns);
  }
};

// The record with every fingerprint named as the library's file it is now; nothing when one of
// them is among none of the library's files.
std::optional<DismissalRecord> as_the_librarys(const DismissalRecord& record,
                                               std::string_view device,
                                               const std::map<OldMember, std::string>& now) {
  DismissalRecord out = record;
  for (MemberFingerprint& f : out.member_fingerprints) {
    auto parts = split_file_id(f.file_id);
    if (!parts || parts->volume != device) return std::nullopt;
    auto it = now.find(OldMember{parts->inode, f.size_bytes, f.mtime_ns});
    if (it == now.end()) return std::nullopt;
    f.file_id = it->second;
  }
  std::sort(out.member_fingerprints.begin(), out.member_fingerprints.end());
  return out;
}

// The mark that the library whose own file is `own` has copied its records from the last
// release's file `kept`: "<own name>.copied-from-<kept name>", beside them (names without
// ".json"). Its records are copied once: a record the person undismissed since is not copied back.
std::string copied_mark_path(const std::string& own, const std::string& kept) {
  auto stem = [](const std::string& path) {
    std::string name = split_path(path).name;
    constexpr std::string_view kSuffix = ".json";
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix))
      name.resize(name.size() - kSuffix.size());
    return name;
  };
  return join_path(parent_folder(own), stem(own) + ".copied-from-" + stem(kept));
}

}  // namespace

Result<LibraryDismissalFile, std::string> library_dismissal_file(std::string_view settings_folder,
                                                                 std::string_view library_root) {
  const std::string root(library_root);
  auto st = sys::stat(root);
  if (!st) return err("cannot stat library root " + root + ": " + st.error().text());
  // On a volume without a lasting name the key is the root's id of this mount alone: the root's
  // path is shared by every disk mounted there.
  auto id = mounted_file_id_text(*st, AT_FDCWD, root.c_str());
  if (!id) return err("cannot stat library root " + root + ": " + OsError{ENODATA}.text());
  std::string path = dismissals_path(settings_folder, *id);
  const auto parts = split_file_id(*id);
  for (const std::string& earlier : earlier_text_file_ids(*st, AT_FDCWD, root.c_str(), *id))
    adopt_other_text_file(dismissals_path(settings_folder, earlier), path, parts->volume);
  return LibraryDismissalFile{std::move(path), LibraryName{root, std::move(*id)}};
}

Result<std::string, std::string> library_dismissals_path(std::string_view settings_folder,
                                                         std::string_view library_root) {
  auto file = library_dismissal_file(settings_folder, library_root);
  if (!file) return err(std::move(file).error());
  return std::move(file->path);
}

std::optional<DeviceNumberDismissals> device_number_dismissals(std::string_view settings_folder,
                                                               std::string_view library_root) {
  const std::string root(library_root);
  auto st = sys::stat(root);
  if (!st) return std::nullopt;
  auto id = stable_file_id_text(*st, AT_FDCWD, root.c_str());
  const std::string old_id = device_number_file_id(*st);
  if (!id || *id == old_id) return std::nullopt;
  std::string path = dismissals_path(settings_folder, old_id);
  if (!sys::lstat(path).ok()) return std::nullopt;
  if (sys::lstat(copied_mark_path(dismissals_path(settings_folder, *id), path)).ok())
    return std::nullopt;
  return DeviceNumberDismissals{std::move(path), std::string(split_file_id(old_id)->volume)};
}

size_t adopt_device_number_dismissals(DismissalStore& store,
                                      const std::vector<MemberFingerprint>& library_files) {
  if (!store.kept_by_device_number || !store.path) return 0;
  const DeviceNumberDismissals kept = *store.kept_by_device_number;
  store.kept_by_device_number.reset();
  auto records = read_records(kept.path);
  if (!records) return 0;

  std::map<OldMember, std::string> now;
  for (const MemberFingerprint& f : library_files) {
    auto parts = split_file_id(f.file_id);
    if (parts) now.emplace(OldMember{parts->inode, f.size_bytes, f.mtime_ns}, f.file_id);
  }
  std::vector<DismissalRecord> copied;
  for (const DismissalRecord& record : *records)
    if (auto ours = as_the_librarys(record, kept.device, now)) copied.push_back(std::move(*ours));
  if (copied.empty()) return 0;
  for (DismissalRecord& record : copied)
    if (std::find(store.records.begin(), store.records.end(), record) == store.records.end())
      store.records.push_back(std::move(record));
  // The old file is left as it is: another disk given the same device number may have files of
  // the same inodes, sizes and times (a backup made with cp -a), and its records are as much that
  // disk's. The mark is made only once the library's own file holds the copies.
  if (auto saved = save_dismissals(store); !saved) {
    std::fprintf(
        stderr, "[dismissals] %s\n",
        fmt::format(texts::kDeviceNumberRecordsNotCopied, kept.path, saved.error()).c_str());
    return copied.size();
  }
  const std::string mark = copied_mark_path(*store.path, kept.path);
  if (auto marked = write_file_atomically(mark, "", {.mode = 0644});
      !marked && !marked.error().content_in_place())
    std::fprintf(
        stderr, "[dismissals] %s\n",
        fmt::format(texts::kDeviceNumberCopyNotMarked, mark, marked.error().os.text()).c_str());
  return copied.size();
}

DismissalStore load_dismissal_records(const std::string& path) {
  DismissalStore store;
  store.path = path;
  std::string text;
  std::string failure;
  switch (read_file(path, text, failure)) {
    case ReadOutcome::Missing:
      return store;
    case ReadOutcome::Read:
      if (auto records = parse_dismissals(text)) {
        store.records = std::move(*records);
        return store;
      }
      failure = "not a valid dismissal list";
      break;
    case ReadOutcome::Failed:
      break;
  }
  // Keep the user's bytes: the next save must not overwrite a file we could not understand.
  auto aside = move_aside_unreadable(path);
  if (aside) {
    std::fprintf(stderr,
                 "[dismissals] %s could not be read (%s); moved it aside to %s and started with "
                 "no dismissals\n",
                 path.c_str(), failure.c_str(), aside->c_str());
  } else {
    store.save_blocked = "the unreadable dismissal file " + path + " could not be moved aside (" +
                         aside.error() + ")";
    std::fprintf(stderr,
                 "[dismissals] %s could not be read (%s) and could not be moved aside (%s); "
                 "dismissals will not be saved for this review\n",
                 path.c_str(), failure.c_str(), aside.error().c_str());
  }
  return store;
}

DismissalStore load_dismissal_records(const LibraryDismissalFile& file) {
  DismissalStore store = load_dismissal_records(file.path);
  store.named_after = file.library;
  return store;
}

Result<void, std::string> save_dismissals(const DismissalStore& store) {
  if (!store.path) return {};
  if (store.save_blocked) return err(*store.save_blocked);
  const std::string& path = *store.path;
  const std::string folder = parent_folder(path);
  // The system's text, or on a full disk which folder's disk is full: the person is told to make
  // room there, not left with "No space left on device".
  auto cause = [&](const OsError& e) {
    return e.out_of_room() ? fmt::format(texts::kDiskFull, folder) : e.text();
  };
  if (auto made = make_folders(folder, 0700); !made) return err(cause(made.error()));
  auto saved = write_file_atomically(path, serialize_dismissals(store.records), {.mode = 0644});
  // A failed folder sync after the rename only weakens durability: the content is in place.
  if (!saved && !saved.error().content_in_place()) return err(cause(saved.error().os));
  return {};
}

namespace {

// Whether the library's name changed since its file was named: the next scan then reads the file
// of the new name and matches fingerprints of the new name, and this review's carry the old one.
// Only the name of one mount changes (on a kernel before 6.8, at any mount or unmount anywhere;
// on a later one, when the library's own volume is mounted again), and such a name never comes
// back. A root whose id cannot be read now is no longer on the mount the file was named after.
// Asked at each change: one stat, and the volume of a device met before is remembered until the
// mount table changes.
bool library_renamed(const DismissalStore& store) {
  if (!store.named_after || !is_mount_file_id(store.named_after->root_id)) return false;
  const LibraryName& name = *store.named_after;
  auto st = sys::stat(name.root);
  if (!st) return true;
  return mounted_file_id_text(*st, AT_FDCWD, name.root.c_str()) != name.root_id;
}

// After a change the renamed library's file is not told of: a dismissal is unsaved, whatever was
// unsaved of the group before; an undismissal leaves the group as every later scan will show it,
// so nothing of the group is unsaved.
void note_renamed(DismissalStore& store, uint64_t group_index, bool dismissed) {
  auto& unsaved = store.unsaved;
  std::erase_if(unsaved, [&](const UnsavedDismissalDto& u) { return u.group_id == group_index; });
  if (!dismissed) return;
  auto at = std::find_if(unsaved.begin(), unsaved.end(),
                         [&](const UnsavedDismissalDto& u) { return u.group_id > group_index; });
  unsaved.insert(at, UnsavedDismissalDto{group_index, true, texts::kLibraryRenamed});
}

// The answer to a dismissal or an undismissal of a group: the file saved when the records
// changed; a failed save reported on standard error, in the answer and in the store's unsaved list.
DismissalChangeDto saved_change(DismissalStore& store, DismissalEdit edit, uint64_t group_index,
                                bool dismissed) {
  DismissalChangeDto answer{std::move(edit.detail), std::nullopt};
  if (!edit.records_changed) return answer;
  // Not written at all: no scan reads the file of the old name again, and a save that succeeded
  // would count every unsaved change as saved.
  if (library_renamed(store)) {
    note_renamed(store, group_index, dismissed);
    if (!dismissed) return answer;
    report_save_failure(texts::kDismissNotSaved, group_index, texts::kLibraryRenamed);
    answer.save_error = texts::kLibraryRenamed;
    return answer;
  }
  auto saved = save_dismissals(store);
  note_save(store, group_index, dismissed, saved);
  if (!saved) {
    report_save_failure(dismissed ? texts::kDismissNotSaved : texts::kUndismissNotSaved,
                        group_index, saved.error());
    answer.save_error = std::move(saved).error();
  }
  return answer;
}

}  // namespace

Result<DismissalChangeDto, CommandError> dismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles,
    uint64_t now_unix) {
  QUENDRY_TRY_ASSIGN(DismissalEdit edit,
                     dismiss_group_in(groups, group_index, fingerprints, pipeline_id, store.records,
                                      roles, now_unix));
  return saved_change(store, std::move(edit), group_index, /*dismissed=*/true);
}

Result<DismissalChangeDto, CommandError> undismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles) {
  QUENDRY_TRY_ASSIGN(DismissalEdit edit, undismiss_group_in(groups, group_index, fingerprints,
                                                            pipeline_id, store.records, roles));
  return saved_change(store, std::move(edit), group_index, /*dismissed=*/false);
}

}  // namespace quendry::review
