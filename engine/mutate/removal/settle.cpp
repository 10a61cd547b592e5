// Settling an interrupted trash call from what the disk shows.
#include "engine/mutate/removal/settle.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/internal/settle_texts.h"
#include "engine/mutate/removal/trash_search.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trash.h"
#include "engine/platform/unique_fd.h"
#include "engine/platform/volume_id.h"
#include "engine/platform/volume_text.h"

namespace quendry::mutate {
namespace {

constexpr std::string_view kLinkMark = ".qrguard-";
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::string_view kRecoveredTag = " (recovered";
// Names tried beside another file before the photo is left unresolved.
constexpr int kRecoveredNameAttempts = 1000;

// lstat relative to a folder, through the swappable table.
Result<struct stat, OsError> stat_at(int dirfd, const std::string& name) {
  struct stat st {};
  for (;;) {
    if (sys::table().fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (errno != EINTR) return err(last_os_error());
  }
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// What a look holds; named rather than anonymous, since DiskLook::State (declared in the header)
// holds these by value.
namespace look_parts {

struct IndexedEntry {
  std::string name;
  struct stat st {};
};

// A trash folder this user owns, opened once a pass; its files/ listed once, on the first
// lookup of a photo on its device, into an index by inode.
struct OpenTrash {
  bool usable = false;
  UniqueFd dir;        // the trash folder
  UniqueFd files;      // its files/
  dev_t dev = 0;       // the device of files/: only photos of this volume can be in it
  std::string volume;  // its volume text, as file ids carry it
  bool listed = false;
  std::unordered_multimap<ino_t, IndexedEntry> by_ino;
};

}  // namespace look_parts

using look_parts::IndexedEntry;
using look_parts::OpenTrash;

struct DiskLook::State {
  std::vector<LibraryMove> moves;  // where the library is now, when its disk came back elsewhere
  std::map<std::string, TrashSearch> places;  // by the photo's folder
  std::map<std::string, OpenTrash> trashes;   // by the trash folder's path
  // By folder: the names that may be safety links (a leading dot and the link mark), and those
  // that may be names a recovery gave (the recovered tag).
  struct FolderNames {
    std::vector<std::string> links;
    std::vector<std::string> recovered;
  };
  std::map<std::string, FolderNames> marked_names;
  // Whether a file that matched a photo on inode, size and time is that photo, by the photo's key
  // and the file's device and inode: each such file is confirmed once a pass, however many of its
  // names are looked at.
  std::map<std::tuple<std::string, dev_t, ino_t>, bool> confirmed;

  const TrashSearch& places_for(const std::string& folder) {
    auto it = places.find(folder);
    if (it == places.end()) it = places.emplace(folder, trash_places_for(folder)).first;
    return it->second;
  }

  OpenTrash& trash(const SearchedTrash& place) {
    auto [it, fresh] = trashes.try_emplace(place.dir);
    OpenTrash& t = it->second;
    if (!fresh) return t;
    auto dir = sys::open(place.dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir) return t;
    auto owner = sys::fstat(dir->get());
    if (!owner || owner->st_uid != ::geteuid()) return t;
    auto files = sys::openat(dir->get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!files) return t;
    auto held = sys::fstat(files->get());
    if (!held) return t;
    t.dir = std::move(dir).value();
    t.files = std::move(files).value();
    t.dev = held->st_dev;
    t.volume = volume_id_of(*held, t.files.get(), nullptr).text;
    t.usable = true;
    return t;
  }

  void list(OpenTrash& t) {
    t.listed = true;
    auto listed = sys::openat(t.dir.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!listed) return;
    auto entries = sys::read_dir(std::move(listed).value());
    if (!entries) return;
    t.by_ino.reserve(entries->size());
    for (sys::DirEntry& e : *entries) {
      if (e.type != DT_REG && e.type != DT_UNKNOWN) continue;
      auto st = stat_at(t.files.get(), e.name);
      if (st && S_ISREG(st->st_mode)) t.by_ino.emplace(st->st_ino, IndexedEntry{e.name, *st});
    }
  }

  const FolderNames& names_in(const std::string& folder) {
    auto it = marked_names.find(folder);
    if (it != marked_names.end()) return it->second;
    FolderNames names;
    if (auto listed = sys::open(folder, O_RDONLY | O_DIRECTORY)) {
      if (auto entries = sys::read_dir(std::move(listed).value())) {
        for (sys::DirEntry& e : *entries) {
          if (!e.name.empty() && e.name[0] == '.' && e.name.find(kLinkMark) != std::string::npos)
            names.links.push_back(std::move(e.name));
          else if (e.name.find(kRecoveredTag) != std::string::npos)
            names.recovered.push_back(std::move(e.name));
        }
      }
    }
    return marked_names.emplace(folder, std::move(names)).first->second;
  }
  const std::vector<std::string>& link_candidates(const std::string& folder) {
    return names_in(folder).links;
  }

  // A name was made or removed in the folder: its listing is read again when next asked for.
  void folder_changed(const std::string& folder) { marked_names.erase(folder); }

  // The last photo folder opened (or why it could not be). Items come in path order, so most
  // follow one of their folder; only one is held, whatever the number of folders a pass meets.
  std::string folder_path;
  std::optional<Result<UniqueFd, OsError>> folder_fd;

  Result<int, OsError> folder(const std::string& path) {
    if (!folder_fd || folder_path != path) {
      folder_fd.reset();
      folder_fd.emplace(sys::open(path, O_RDONLY | O_DIRECTORY));
      folder_path = path;
    }
    if (!*folder_fd) return err(folder_fd->error());
    return (*folder_fd)->get();
  }

  // What this pass found for a photo it could not place, by the photo's path and identity: a
  // second look in the same pass (the recovery pass, then the look again at what stays
  // unresolved) finds the same disk.
  std::map<std::string, Settlement> unplaced;

  static std::string key_of(const RecordedPhoto& photo) {
    return photo.path + '\n' + photo.file_id.value_or("") + '\n' +
           std::to_string(photo.size_bytes) + '\n' + std::to_string(photo.mtime_ns) + '\n' +
           photo.content_hash + '\n' +
           (photo.birth_ns ? std::to_string(*photo.birth_ns) : std::string("-")) + '\n' +
           (photo.trash ? photo.trash->dir_id : std::string("-"));
  }
};

DiskLook::DiskLook(std::vector<LibraryMove> moves) : state_(std::make_unique<State>()) {
  state_->moves = std::move(moves);
}

std::string DiskLook::path_now(const std::string& recorded) const {
  return mutate::path_now(state_->moves, recorded);
}
DiskLook::~DiskLook() = default;

namespace {

// A file that matched the photo on inode, size and time, named `name` in the folder `dirfd`:
// the photo when it was born when the photo was, or, where either birth time is unknown, when it
// holds the photo's reviewed bytes. Anything that cannot be read proves nothing.
bool confirmed_as_photo(int dirfd, const std::string& name, const struct stat& st,
                        const RecordedPhoto& photo) {
  if (photo.birth_ns) {
    if (auto born = birth_ns_of(dirfd, name, st.st_ino)) return *born == *photo.birth_ns;
  }
  if (photo.content_hash.empty()) return false;
  auto fd = sys::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return false;
  auto held = sys::fstat(fd->get());
  if (!held || !S_ISREG(held->st_mode) || held->st_dev != st.st_dev || held->st_ino != st.st_ino)
    return false;
  auto digest = sha256_open_file(fd->get());
  return digest && *digest == photo.content_hash;
}

// The recorded photo, and nothing else: the same inode on the same volume, still the size and
// modification time it had when it was reviewed (a rename or a link changes none of them), and
// born when the photo was (or, where that is not known, holding its bytes): an inode number freed
// when the trash was emptied goes to the next file made.
bool is_photo(DiskLook::State& look, int dirfd, const std::string& name, const struct stat& st,
              const RecordedPhoto& photo) {
  if (!has_recorded_identity(photo, st, dirfd, name)) return false;
  const auto key = std::make_tuple(DiskLook::State::key_of(photo), st.st_dev, st.st_ino);
  auto it = look.confirmed.find(key);
  if (it == look.confirmed.end())
    it = look.confirmed.emplace(key, confirmed_as_photo(dirfd, name, st, photo)).first;
  return it->second;
}

Settlement unknown(std::string detail) {
  Settlement s;
  s.detail = std::move(detail);
  return s;
}

Settlement skipped(std::string detail) {
  Settlement s;
  s.as = SettledAs::Skipped;
  s.detail = std::move(detail);
  return s;
}

struct InTrash {
  SearchedTrash place;  // its folder: the photo's folder as this trash serves it (below its top)
  int dir = -1;         // the trash folder, held open by the look
  std::string entry;
};

// The trashes that could hold a photo now in `folder` that the run recorded in `recorded_folder`:
// those of its folder now, and those of the recorded folder when that is still there too (the
// same disk reached at two places, a bind mount of a folder of it say, whose tops differ).
std::vector<const SearchedTrash*> trashes_for(DiskLook::State& look, const std::string& folder,
                                              const std::string& recorded_folder) {
  std::vector<const SearchedTrash*> out;
  for (const SearchedTrash& place : look.places_for(folder).places) out.push_back(&place);
  if (recorded_folder == folder || !sys::stat(recorded_folder)) return out;
  for (const SearchedTrash& place : look.places_for(recorded_folder).places)
    if (std::none_of(out.begin(), out.end(),
                     [&](const SearchedTrash* t) { return t->dir == place.dir; }))
      out.push_back(&place);
  return out;
}

// The search of the photo's folder of now when a trash of the photo's disk may lie out of this
// look's reach, beyond its `out_of_reach` mount point; null when every trash a call could have
// used for it was looked at, through its folder now or its recorded folder.
const TrashSearch* trash_out_of_reach(DiskLook::State& look, const std::string& folder,
                                      const std::string& recorded_folder) {
  const TrashSearch& here = look.places_for(folder);
  if (here.out_of_reach.empty()) return nullptr;
  if (recorded_folder == folder || !sys::stat(recorded_folder)) return &here;
  return look.places_for(recorded_folder).out_of_reach.empty() ? nullptr : &here;
}

// Where the trash beyond reach would be: the folder a call makes at the top of the photo's own
// device, named as this user's.
std::string trash_beyond_place(const TrashSearch& search) {
  return search.out_of_reach_on_btrfs ? fmt::format(texts::kTrashAtSubvolumeTop, ::geteuid())
                                      : fmt::format(texts::kTrashAtDiskTop, ::geteuid());
}

// Whether the device `dev`, named `volume`, is the volume of the photo whose id has these parts.
bool is_photos_volume(dev_t dev, const std::string& volume, const FileIdParts& id) {
  // An id stored before volumes were named by their identity names the device as it was then.
  if (is_device_number_volume(id.volume)) return id.volume == std::to_string(dev);
  return volume_text_names(id.volume, volume);
}

// Whether the trash is on the volume of the photo whose id has these parts: only there can a move
// to the trash have put it.
bool on_photos_volume(const OpenTrash& t, const FileIdParts& id) {
  return is_photos_volume(t.dev, t.volume, id);
}

// The photo's entry in one of the trashes this user owns on the photo's device.
std::optional<InTrash> find_in_trash(DiskLook::State& look, const std::string& folder,
                                     const std::string& recorded_folder,
                                     const RecordedPhoto& photo) {
  auto id = split_file_id(*photo.file_id);
  if (!id) return std::nullopt;
  for (const SearchedTrash* in : trashes_for(look, folder, recorded_folder)) {
    const SearchedTrash& place = *in;
    OpenTrash& t = look.trash(place);
    if (!t.usable || !on_photos_volume(t, *id)) continue;
    if (!t.listed) look.list(t);
    auto [from, to] = t.by_ino.equal_range(static_cast<ino_t>(id->inode));
    for (auto it = from; it != to; ++it)
      if (is_photo(look, t.files.get(), it->second.name, it->second.st, photo))
        return InTrash{place, t.dir.get(), it->second.name};
  }
  return std::nullopt;
}

// Whether find_in_trash looked for the photo in the trash folder whose file id is `trash_dir_id`:
// it is one of the trashes it searched, reached from here.
bool looked_in(DiskLook::State& look, const std::string& folder, const std::string& recorded_folder,
               const RecordedPhoto& photo, const std::string& trash_dir_id) {
  auto id = split_file_id(*photo.file_id);
  if (!id) return false;
  for (const SearchedTrash* in : trashes_for(look, folder, recorded_folder)) {
    OpenTrash& t = look.trash(*in);
    if (!t.usable || !on_photos_volume(t, *id)) continue;
    auto st = sys::fstat(t.dir.get());
    if (st && stored_id_names(trash_dir_id, file_id_text(*st, t.dir.get(), nullptr), *st))
      return true;
  }
  return false;
}

// The folder a trash folder lies in as a call makes it: <top>/.Trash-<uid>, or <top>/.Trash/<uid>
// under the shared folder. Nothing for any other folder (the home trash).
std::optional<std::string> top_of_trash_folder(const std::string& dir) {
  const PathSplit s = split_path(dir);
  if (s.name.rfind(".Trash-", 0) == 0) return s.folder;
  if (const PathSplit up = split_path(s.folder); up.name == ".Trash") return up.folder;
  return std::nullopt;
}

// Whether the trash folder its run recorded for the photo was deleted whole, as people do to free
// space: the folder it lay in is reached now (where the library is now), on the photo's own
// volume, and is the top a trash call from the photo's folder `folder` would use now, and no
// folder there under its name has its id (none at all, or a new one). A mount point whose mount
// is gone shows an empty folder of another disk at that path: never that top.
bool recorded_trash_deleted(const DiskLook::State& look, const std::string& folder,
                            const RecordedPhoto& photo, const TrashFolderRecord& trash) {
  auto id = split_file_id(*photo.file_id);
  if (!id) return false;
  const std::string dir = path_now(look.moves, trash.dir);
  const std::optional<std::string> top = top_of_trash_folder(dir);
  if (!top) return false;
  auto opened = sys::open(*top, O_RDONLY | O_DIRECTORY);
  if (!opened) return false;
  auto held = sys::fstat(opened->get());
  if (!held ||
      !is_photos_volume(held->st_dev, volume_id_of(*held, opened->get(), nullptr).text, *id))
    return false;
  auto call_dir = trash_dir_for_folder(folder);
  if (!call_dir) return false;
  const std::optional<std::string> call_top = top_of_trash_folder(*call_dir);
  if (!call_top) return false;
  auto call_held = sys::stat(*call_top);
  if (!call_held || call_held->st_dev != held->st_dev || call_held->st_ino != held->st_ino)
    return false;
  auto there = sys::lstat(dir);
  if (!there) return there.error().code == ENOENT;
  return !stored_id_names(trash.dir_id, file_id_text(*there, dir), *there);
}

// Whether the trash folder its run recorded for the photo is known not to hold it: this look
// searched it, or it was deleted whole.
bool recorded_trash_without_photo(DiskLook::State& look, const std::string& folder,
                                  const std::string& recorded_folder, const RecordedPhoto& photo,
                                  const TrashFolderRecord& trash) {
  return looked_in(look, folder, recorded_folder, photo, trash.dir_id) ||
         recorded_trash_deleted(look, folder, photo, trash);
}

// The record of the trash folder at `dir`, open as `fd`; none where its id cannot be read.
std::optional<TrashFolderRecord> trash_folder_of(const std::string& dir, int fd) {
  auto id = file_id_of_fd(fd);
  if (!id) return std::nullopt;
  return TrashFolderRecord{dir, std::move(id).value()};
}

// Writes the entry's .trashinfo when it is missing. Answers the note for the detail ("" when the
// record was there all along).
std::string ensure_trash_info(const InTrash& found, const std::string& folder,
                              const std::string& name) {
  const std::string info_name = found.entry + std::string(kInfoSuffix);
  const std::string info_path = join_path(join_path(found.place.dir, "info"), info_name);
  auto failed = [&](const OsError& e) {
    return fmt::format(texts::kInfoNotWrittenNote, info_path, e.text());
  };
  if (auto made = sys::mkdirat(found.dir, "info", 0700); !made && made.error().code != EEXIST)
    return failed(made.error());
  auto info_dir = sys::openat(found.dir, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!info_dir) return failed(info_dir.error());
  if (auto there = stat_at(info_dir->get(), info_name); there || there.error().code != ENOENT)
    return "";

  // Path= names where the photo was, its folder resolved; relative to the volume's top folder on
  // a volume trash.
  auto resolved = sys::realpath(folder);
  std::string original = join_path(resolved ? *resolved : folder, name);
  const std::string& top_dir = found.place.top_dir;
  if (!top_dir.empty()) {
    const std::string top = top_dir == "/" ? "/" : top_dir + "/";
    if (original.compare(0, top.size(), top) == 0) original = original.substr(top.size());
  }
  const std::string text = trashinfo_text(percent_encode_path(original), std::time(nullptr));
  auto info =
      sys::openat(info_dir->get(), info_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!info) return failed(info.error());
  auto wrote = sys::write_all(info->get(), text.data(), text.size());
  if (wrote) wrote = sys::fsync(info->get());
  if (wrote) wrote = sys::fsync(info_dir->get());
  if (!wrote) return failed(wrote.error());
  return texts::kInfoWrittenNote;
}

// The safety links in the folder that are names of the recorded photo.
std::vector<std::string> safety_links_of(DiskLook::State& look, int dirfd,
                                         const std::string& folder, const std::string& name,
                                         const RecordedPhoto& photo) {
  std::vector<std::string> out;
  for (const std::string& candidate : look.link_candidates(folder)) {
    if (!is_safety_link_name_for(candidate, name)) continue;
    auto st = stat_at(dirfd, candidate);
    if (st && is_photo(look, dirfd, candidate, *st, photo)) out.push_back(candidate);
  }
  return out;
}

// Removes the photo's safety links while the photo keeps another name; answers the notes for the
// links that stay.
std::string remove_safety_links(DiskLook::State& look, int dirfd, const std::string& folder,
                                const std::string& name, const RecordedPhoto& photo) {
  std::string notes;
  bool removed_any = false;
  for (const std::string& link : safety_links_of(look, dirfd, folder, name, photo)) {
    auto st = stat_at(dirfd, link);
    bool removed = st && is_photo(look, dirfd, link, *st, photo) && st->st_nlink >= 2 &&
                   sys::unlinkat(dirfd, link, 0).ok();
    removed_any = removed_any || removed;
    if (!removed) notes += fmt::format(texts::kSettledLinkLeftNote, join_path(folder, link));
  }
  if (removed_any) {
    look.folder_changed(folder);
    (void)sys::fsync(dirfd);
  }
  return notes;
}

// The photo's only name is its safety link and another file holds its own name: a new name beside
// that file, made with link(2), which never replaces anything. The safety link goes only once the
// new name is on disk.
Settlement give_name_beside(DiskLook::State& look, int dirfd, const std::string& folder,
                            const std::string& name, const std::string& link,
                            const RecordedPhoto& photo, const PointHook& hook) {
  const std::string link_path = join_path(folder, link);
  for (int attempt = 0; attempt < kRecoveredNameAttempts; ++attempt) {
    const std::string candidate = recovered_name(name, attempt);
    auto made = sys::linkat(dirfd, link, dirfd, candidate, 0);
    if (!made) {
      if (made.error().code == EEXIST) continue;
      return unknown(fmt::format(texts::kNotNamedBeside, link_path, made.error().text()));
    }
    look.folder_changed(folder);
    auto now = stat_at(dirfd, candidate);
    if (!now || !is_photo(look, dirfd, candidate, *now, photo))
      return unknown(fmt::format(texts::kOnlyUnderLink, link_path));
    const std::string new_path = join_path(folder, candidate);
    std::string detail = fmt::format(texts::kSettledBeside, link_path, new_path);
    if (auto flushed = sys::fsync(dirfd); !flushed) {
      detail += fmt::format(texts::kRestoredNotFlushedNote, link_path, flushed.error().text());
    } else {
      hook(crash_point::kAfterRecoveredName);
      detail += remove_safety_links(look, dirfd, folder, name, photo);
    }
    Settlement named = skipped(std::move(detail));
    named.new_name = new_path;
    return named;
  }
  return unknown(fmt::format(texts::kNotNamedBeside, link_path, "every name tried is taken"));
}

}  // namespace

bool has_recorded_identity(const RecordedPhoto& photo, const struct stat& st, int dirfd,
                           const std::string& name) {
  return S_ISREG(st.st_mode) && photo.file_id && st.st_size == photo.size_bytes &&
         mtime_ns_of(st) == photo.mtime_ns &&
         stored_id_names(*photo.file_id, file_id_text(st, dirfd, name.c_str()), st);
}

bool is_recorded_photo(const RecordedPhoto& photo, const struct stat& st, int dirfd,
                       const std::string& name, DiskLook& look) {
  return is_photo(look.state(), dirfd, name, st, photo);
}

bool is_safety_link_name_for(const std::string& link_name, const std::string& photo_name) {
  if (link_name.size() < 2 || link_name[0] != '.') return false;
  const size_t mark = link_name.rfind(kLinkMark);
  if (mark == std::string::npos || mark < 1) return false;
  // The tail is "<pid>-<ns>-<attempt>".
  std::string_view tail = std::string_view(link_name).substr(mark + kLinkMark.size());
  for (int field = 0; field < 2; ++field) {
    const size_t dash = tail.find('-');
    if (dash == std::string_view::npos || !all_digits(tail.substr(0, dash))) return false;
    tail.remove_prefix(dash + 1);
  }
  if (!all_digits(tail)) return false;
  const std::string_view shown = std::string_view(link_name).substr(1, mark - 1);
  if (shown == photo_name) return true;
  // A long photo name is shortened so that the link's name fits in NAME_MAX.
  return link_name.size() + 4 > NAME_MAX && shown.size() < photo_name.size() &&
         std::string_view(photo_name).substr(0, shown.size()) == shown;
}

namespace {

// The attempt at which recovered_name gives `candidate` to a photo named `photo_name`, if any.
std::optional<int> recovered_attempt(const std::string& candidate, const std::string& photo_name) {
  const size_t tag = candidate.rfind(kRecoveredTag);
  if (tag == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(candidate).substr(tag + kRecoveredTag.size());
  int attempt = 0;
  if (rest.empty()) return std::nullopt;
  if (rest.front() != ')') {
    // " <n>)" with n from 2: the attempt n - 1.
    const size_t close = rest.find(')');
    if (rest.front() != ' ' || close == std::string_view::npos) return std::nullopt;
    const std::string_view digits = rest.substr(1, close - 1);
    int n = 0;
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!all_digits(digits) || parsed.ec != std::errc() || n < 2 || n > kRecoveredNameAttempts)
      return std::nullopt;
    attempt = n - 1;
  }
  if (recovered_name(photo_name, attempt) != candidate) return std::nullopt;
  return attempt;
}

// A name an earlier look gave the photo beside the file that took its own, still holding the
// photo: that look stopped after the name was made (before its record, or before the safety link
// went). The first such name by attempt.
std::optional<std::string> name_given_earlier(DiskLook::State& look, int dirfd,
                                              const std::string& folder, const std::string& name,
                                              const RecordedPhoto& photo) {
  std::optional<std::pair<int, std::string>> first;
  for (const std::string& candidate : look.names_in(folder).recovered) {
    auto attempt = recovered_attempt(candidate, name);
    if (!attempt || (first && first->first < *attempt)) continue;
    auto st = stat_at(dirfd, candidate);
    if (st && is_photo(look, dirfd, candidate, *st, photo)) first.emplace(*attempt, candidate);
  }
  if (!first) return std::nullopt;
  return first->second;
}

}  // namespace

bool is_recovered_name_for(const std::string& candidate, const std::string& photo_name) {
  return recovered_attempt(candidate, photo_name).has_value();
}

namespace {

// `recorded_folder`: the photo's folder as the run recorded it.
Settlement settle_in(const RecordedPhoto& photo, const std::string& recorded_folder,
                     DiskLook::State& look, const PointHook& hook) {
  if (!photo.file_id) return {};
  const PathSplit split = split_path(photo.path);
  const std::string& name = split.name;
  if (name.empty() || name == "." || name == ".." || split.folder.empty()) return {};
  auto opened = look.folder(split.folder);
  if (!opened)
    return unknown(fmt::format(texts::kFolderUnreachable, split.folder, opened.error().text()));
  const int dir = *opened;  // held open by the look for the whole pass

  auto at_name = stat_at(dir, name);
  if (at_name && is_photo(look, dir, name, *at_name, photo)) {
    Settlement at_own =
        skipped(texts::kSettledAtName + remove_safety_links(look, dir, split.folder, name, photo));
    at_own.at_own_name = true;
    return at_own;
  }

  if (auto found = find_in_trash(look, split.folder, recorded_folder, photo)) {
    const std::string entry = join_path(join_path(found->place.dir, "files"), found->entry);
    std::string detail = fmt::format(texts::kSettledTrashed, entry);
    detail += ensure_trash_info(*found, found->place.folder, name);
    detail += remove_safety_links(look, dir, split.folder, name, photo);
    Settlement trashed;
    trashed.as = SettledAs::Trashed;
    trashed.detail = std::move(detail);
    trashed.trash_entry = entry;
    trashed.trash_folder = trash_folder_of(found->place.dir, found->dir);
    return trashed;
  }

  // Not at its name and not in the trash. An earlier look may have given it a name beside the file
  // that took its own, and stopped before its record: that name is the photo's, and no other is
  // made (whatever its own name shows now).
  if (auto earlier = name_given_earlier(look, dir, split.folder, name, photo)) {
    const std::string named_path = join_path(split.folder, *earlier);
    Settlement named = skipped(fmt::format(texts::kSettledNamedEarlier, named_path) +
                               remove_safety_links(look, dir, split.folder, name, photo));
    named.new_name = named_path;
    return named;
  }

  if (at_name && S_ISREG(at_name->st_mode) &&
      stored_id_names(*photo.file_id, file_id_text(*at_name, dir, name.c_str()), *at_name))
    return unknown(texts::kChangedAtName);
  // A trash of the photo's disk may lie beyond what this look could reach (the library is reached
  // through a bind mount of a folder of the disk, whose top is mounted nowhere else): a photo
  // with a name outside the library, or with none there, may be in it. Unless the run recorded
  // the trash its call would use and that trash does not hold the photo: a call from its folder
  // could use no other, so none beyond reach is in question, and a photo found nowhere else is
  // answered as one recorded trashed there would be: it left the trash. Where every trash is in
  // reach, the disk alone answers, as it does for a run that recorded none.
  const TrashSearch* beyond = trash_out_of_reach(look, split.folder, recorded_folder);
  const bool left_recorded_trash =
      beyond != nullptr && photo.trash &&
      recorded_trash_without_photo(look, split.folder, recorded_folder, photo, *photo.trash);
  if (left_recorded_trash) beyond = nullptr;
  auto out_of_reach = [&] {
    return unknown(
        fmt::format(texts::kTrashOutOfReach, beyond->out_of_reach, trash_beyond_place(*beyond)));
  };
  if (!at_name && at_name.error().code != ENOENT)
    return beyond == nullptr
               ? unknown(fmt::format(texts::kNameUnreadable, photo.path, at_name.error().text()))
               : out_of_reach();

  // Else a safety link may be its only name.
  const std::vector<std::string> links = safety_links_of(look, dir, split.folder, name, photo);
  if (links.empty()) {
    if (beyond != nullptr) return out_of_reach();
    if (at_name) return unknown(texts::kOtherFileAtName);
    if (left_recorded_trash) {
      Settlement left;
      left.as = SettledAs::Trashed;
      left.detail = fmt::format(texts::kSettledLeftTrash, path_now(look.moves, photo.trash->dir));
      left.trash_folder = photo.trash;
      return left;
    }
    Settlement nowhere = unknown(texts::kNowhere);
    nowhere.nowhere = true;
    return nowhere;
  }
  const std::string link_path = join_path(split.folder, links.front());
  // More names than its safety links: the person moved or renamed it, and it needs none here; or,
  // where a trash is out of reach, that other name may be its entry there.
  if (auto held = stat_at(dir, links.front());
      held && held->st_nlink > static_cast<nlink_t>(links.size())) {
    if (beyond != nullptr) return out_of_reach();
    return skipped(std::string(texts::kSettledElsewhere) +
                   remove_safety_links(look, dir, split.folder, name, photo));
  }
  if (!at_name) {
    // link(2) never replaces an existing name: a file that took the name meanwhile is kept, and
    // the photo gets a name beside it instead.
    auto restored = sys::linkat(dir, links.front(), dir, name, 0);
    if (!restored && restored.error().code != EEXIST)
      return unknown(fmt::format(texts::kOnlyUnderLink, link_path));
    if (restored) {
      look.folder_changed(split.folder);
      auto now = stat_at(dir, name);
      if (!now || !is_photo(look, dir, name, *now, photo))
        return unknown(fmt::format(texts::kOnlyUnderLink, link_path));
      // The name is back. Until the folder is on disk a power cut could take the new name away,
      // so the safety link stays as the photo's second name rather than being removed on a hope.
      if (auto flushed = sys::fsync(dir); !flushed)
        return skipped(
            fmt::format(texts::kSettledRestored, link_path) +
            fmt::format(texts::kRestoredNotFlushedNote, link_path, flushed.error().text()));
      return skipped(fmt::format(texts::kSettledRestored, link_path) +
                     remove_safety_links(look, dir, split.folder, name, photo));
    }
  }
  return give_name_beside(look, dir, split.folder, name, links.front(), photo, hook);
}

}  // namespace

namespace {

// The photo as recorded, at its path now.
RecordedPhoto where_now(const RecordedPhoto& recorded, const DiskLook& look) {
  RecordedPhoto photo = recorded;
  photo.path = look.path_now(recorded.path);
  return photo;
}

}  // namespace

Settlement settle_interrupted_trash(const RecordedPhoto& recorded, DiskLook& disk,
                                    const PointHook& hook) {
  const RecordedPhoto photo = where_now(recorded, disk);
  DiskLook::State& look = disk.state();
  const std::string key = DiskLook::State::key_of(photo);
  if (auto it = look.unplaced.find(key); it != look.unplaced.end()) return it->second;
  Settlement found = settle_in(photo, split_path(recorded.path).folder, look, hook);
  if (found.as == SettledAs::Unknown) look.unplaced.emplace(key, found);
  return found;
}

Settlement settle_interrupted_trash(const RecordedPhoto& photo, DiskLook& look) {
  return settle_interrupted_trash(photo, look, PointHook());
}

Settlement settle_interrupted_trash(const RecordedPhoto& photo) {
  DiskLook look;
  return settle_interrupted_trash(photo, look);
}

std::optional<std::string> trash_entry_of(const RecordedPhoto& recorded, DiskLook& look) {
  const RecordedPhoto photo = where_now(recorded, look);
  if (!photo.file_id) return std::nullopt;
  const PathSplit split = split_path(photo.path);
  if (split.folder.empty()) return std::nullopt;
  auto found = find_in_trash(look.state(), split.folder, split_path(recorded.path).folder, photo);
  if (!found) return std::nullopt;
  return join_path(join_path(found->place.dir, "files"), found->entry);
}

TrashedPhotoNow trashed_photo_now(const RecordedPhoto& recorded, DiskLook& disk) {
  TrashedPhotoNow out;
  const RecordedPhoto photo = where_now(recorded, disk);
  if (!photo.file_id) return out;
  const PathSplit split = split_path(photo.path);
  if (split.folder.empty()) return out;
  DiskLook::State& look = disk.state();
  const std::string recorded_folder = split_path(recorded.path).folder;
  if (auto found = find_in_trash(look, split.folder, recorded_folder, photo)) {
    out.entry = join_path(join_path(found->place.dir, "files"), found->entry);
    return out;
  }
  const TrashSearch* beyond = trash_out_of_reach(look, split.folder, recorded_folder);
  if (beyond == nullptr) return out;
  // The trash its run put it in was looked in, or deleted whole, and does not hold it: it left the
  // trash, whatever other trash of its disk lies beyond reach.
  if (photo.trash &&
      recorded_trash_without_photo(look, split.folder, recorded_folder, photo, *photo.trash))
    return out;
  // Restored from the trash to its own name: it left the trash, wherever that trash is.
  if (auto dir = look.folder(split.folder)) {
    auto at_name = stat_at(*dir, split.name);
    if (at_name && is_photo(look, *dir, split.name, *at_name, photo)) return out;
  }
  out.out_of_reach = beyond->out_of_reach;
  out.out_of_reach_place = trash_beyond_place(*beyond);
  return out;
}

std::vector<std::string> safety_link_names_in(const std::string& folder,
                                              const std::string& photo_name, DiskLook& look) {
  std::vector<std::string> out;
  for (const std::string& candidate : look.state().link_candidates(folder))
    if (is_safety_link_name_for(candidate, photo_name)) out.push_back(candidate);
  return out;
}

std::string remove_second_names(const RecordedPhoto& recorded, DiskLook& disk) {
  const RecordedPhoto photo = where_now(recorded, disk);
  DiskLook::State& look = disk.state();
  const PathSplit split = split_path(photo.path);
  const std::string& name = split.name;
  if (name.empty() || name == "." || name == ".." || split.folder.empty()) return "";
  auto opened = look.folder(split.folder);
  if (!opened) return "";
  const int dir = *opened;
  std::string notes;
  bool removed_any = false;
  for (const std::string& candidate : look.link_candidates(split.folder)) {
    if (!is_safety_link_name_for(candidate, name)) continue;
    // Asked again right before each removal: the file at the name must still be the link's file,
    // and the link must not be its only name.
    auto at_name = stat_at(dir, name);
    auto link = stat_at(dir, candidate);
    if (!at_name || !link || !S_ISREG(link->st_mode) || link->st_dev != at_name->st_dev ||
        link->st_ino != at_name->st_ino)
      continue;
    const bool removed = link->st_nlink >= 2 && sys::unlinkat(dir, candidate, 0).ok();
    removed_any = removed_any || removed;
    if (!removed)
      notes += fmt::format(texts::kSettledLinkLeftNote, join_path(split.folder, candidate));
  }
  if (removed_any) {
    look.folder_changed(split.folder);
    (void)sys::fsync(dir);
  }
  return notes;
}

std::string recovered_name(const std::string& name, int attempt) {
  std::string stem = name, ext;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  const std::string tag =
      attempt == 0 ? std::string(kRecoveredTag) + ")"
                   : std::string(kRecoveredTag) + " " + std::to_string(attempt + 1) + ")";
  if (stem.size() + tag.size() + ext.size() > NAME_MAX) {
    if (ext.size() > NAME_MAX / 2) ext.clear();
    size_t keep = NAME_MAX - tag.size() - ext.size();
    while (keep > 0 && keep < stem.size() &&
           (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
      --keep;
    stem.resize(std::min(keep, stem.size()));
  }
  return stem + tag + ext;
}

}  // namespace quendry::mutate
