// The freedesktop.org trash: folder choice, .trashinfo records, the rename and its receipt.
#include "engine/platform/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume.h"

namespace quendry {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr int kMaxNameAttempts = kTrashEntryNameAttempts;
// The inode number of every btrfs subvolume's root folder (BTRFS_FIRST_FREE_OBJECTID).
constexpr ino_t kBtrfsSubvolumeRootInode = 256;

TrashFailure failure(TrashFailureKind kind, std::string reason) {
  return TrashFailure{kind, std::move(reason)};
}

TrashFailure io_failure(const std::string& what, const OsError& e) {
  return failure(TrashFailureKind::Io, what + ": " + e.text());
}

// A step on the file's volume failed: for want of room on it, the volume is named as full, since
// "no space" alone leaves the person to guess which disk; else as io_failure.
TrashFailure volume_failure(const std::string& what, const OsError& e, const std::string& volume) {
  if (!e.out_of_room()) return io_failure(what, e);
  TrashFailure f = failure(TrashFailureKind::VolumeFull, what + ": " + e.text());
  f.volume = volume;
  return f;
}

// Why a volume's own trash folder cannot be used; `out_of_room` when it could not be made or
// opened for want of room on the volume.
struct VolumeTrashRefusal {
  std::string reason;
  bool out_of_room = false;
};

VolumeTrashRefusal refusal(std::string reason) {
  return VolumeTrashRefusal{std::move(reason), false};
}

VolumeTrashRefusal refusal(const std::string& path, const OsError& e) {
  return VolumeTrashRefusal{path + ": " + e.text(), e.out_of_room()};
}

// Where a file lies: its mount and its device. A rename between two files stays possible only
// where both agree; a btrfs subvolume shares its mount with its parent but not its device.
struct Place {
  uint64_t mount_id = 0;
  dev_t device = 0;
  bool operator==(const Place&) const = default;
};

// The place of a path (`flags` as statx's) or of an open descriptor.
std::optional<Place> place_at(int dirfd, const std::string& path, int flags) {
  auto sx = sys::statx(dirfd, path, flags, STATX_MNT_ID);
  if (!sx || (sx->stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
  return Place{sx->stx_mnt_id, makedev(sx->stx_dev_major, sx->stx_dev_minor)};
}

std::optional<Place> place_of_fd(int fd) {
  return place_at(fd, "", AT_EMPTY_PATH);
}

// lstat relative to a folder, through the swappable table.
Result<struct stat, OsError> fstatat_nofollow(int dirfd, const std::string& name) {
  struct stat st {};
  for (;;) {
    if (sys::table().fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (errno != EINTR) return err(last_os_error());
  }
}

// Creates a folder that may already exist, as 0700 whatever the umask when it is new. A new
// folder's name is flushed in its parent: a file moved into a folder whose own name never
// reached the disk would lose every name in a power cut.
Result<void, OsError> ensure_dir_at(int dirfd, const std::string& name) {
  auto made = sys::mkdirat(dirfd, name, 0700);
  if (made) {
    auto fd = sys::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd) (void)sys::fchmod(fd->get(), 0700);
    return sys::fsync(dirfd);
  }
  if (made.error().code == EEXIST) return {};
  return err(made.error());
}

// The files/ and info/ folders of an open trash folder, both at `place`.
Result<void, TrashFailure> open_subdirs(TrashDir& t, const Place& place) {
  for (auto [name, slot] : {std::pair{"files", &t.files}, std::pair{"info", &t.info}}) {
    auto made = ensure_dir_at(t.dir.get(), name);
    if (!made)
      return err(
          volume_failure("cannot create " + join_path(t.path, name), made.error(), t.volume));
    auto fd = sys::openat(t.dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) return err(io_failure("cannot open " + join_path(t.path, name), fd.error()));
    if (place_of_fd(fd->get()) != place)
      return err(failure(TrashFailureKind::NoUsableTrash,
                         join_path(t.path, name) + " is not on the file's own mount"));
    *slot = std::move(fd).value();
  }
  return {};
}

// A trash folder this user may rely on: a real folder (not a link), owned by the user, not
// writable by group or others, on the file's mount and device.
Result<void, std::string> check_private_dir(int fd, const std::string& path, const Place& place) {
  auto st = sys::fstat(fd);
  if (!st) return err(path + ": " + st.error().text());
  if (!S_ISDIR(st->st_mode)) return err(path + " is not a folder");
  if (st->st_uid != ::geteuid()) return err(path + " is not owned by this user");
  if ((st->st_mode & (S_IWGRP | S_IWOTH)) != 0) return err(path + " is writable by other users");
  if (place_of_fd(fd) != place) return err(path + " is not on the file's own mount");
  return {};
}

// The home trash when it lies at `place` (on the volume mounted at `volume`); nothing when it lies
// elsewhere.
Result<std::optional<TrashDir>, TrashFailure> open_home_trash(const Place& place,
                                                              const std::string& volume) {
  std::string home = home_trash_path();
  if (home.empty()) return std::optional<TrashDir>{};
  if (place_at(AT_FDCWD, nearest_existing(home), 0) != place) return std::optional<TrashDir>{};
  PathSplit s = split_path(home);
  if (auto made = make_folders(s.folder, 0700); !made)
    return err(volume_failure("cannot create " + s.folder, made.error(), volume));
  auto parent = sys::open(s.folder, O_RDONLY | O_DIRECTORY);
  if (!parent) return err(io_failure("cannot open " + s.folder, parent.error()));
  if (auto made = ensure_dir_at(parent->get(), s.name); !made)
    return err(volume_failure("cannot create " + home, made.error(), volume));
  TrashDir t;
  t.path = home;
  t.volume = volume;
  auto dir = sys::openat(parent->get(), s.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return err(io_failure("cannot open " + home, dir.error()));
  t.dir = std::move(dir).value();
  // A mount (or a subvolume) on the trash folder itself puts it elsewhere after all.
  if (place_of_fd(t.dir.get()) != place) return std::optional<TrashDir>{};
  QUENDRY_TRY(open_subdirs(t, place));
  return std::optional<TrashDir>{std::move(t)};
}

// $topdir/.Trash/$uid, usable only under a real sticky .Trash folder.
Result<TrashDir, VolumeTrashRefusal> open_shared_volume_trash(int top, const std::string& top_dir,
                                                              const std::string& volume,
                                                              const Place& place) {
  std::string shared = join_path(top_dir, ".Trash");
  auto st = fstatat_nofollow(top, ".Trash");
  if (!st) return err(refusal(shared, st.error()));
  if (S_ISLNK(st->st_mode)) return err(refusal(shared + " is a symbolic link"));
  if (!S_ISDIR(st->st_mode)) return err(refusal(shared + " is not a folder"));
  if ((st->st_mode & S_ISVTX) == 0) return err(refusal(shared + " is not sticky"));
  auto shared_fd = sys::openat(top, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!shared_fd) return err(refusal(shared, shared_fd.error()));
  // The folder opened may not be the one looked at a moment ago: the sticky bit, which keeps
  // other users from renaming our folder away, must hold for the folder actually used.
  auto held = sys::fstat(shared_fd->get());
  if (!held) return err(refusal(shared, held.error()));
  if ((held->st_mode & S_ISVTX) == 0) return err(refusal(shared + " is not sticky"));
  std::string uid = std::to_string(::geteuid());
  TrashDir t;
  t.path = join_path(shared, uid);
  t.top_dir = top_dir;
  t.volume = volume;
  if (auto made = ensure_dir_at(shared_fd->get(), uid); !made)
    return err(refusal(t.path, made.error()));
  auto dir = sys::openat(shared_fd->get(), uid, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return err(refusal(t.path, dir.error()));
  t.dir = std::move(dir).value();
  if (auto checked = check_private_dir(t.dir.get(), t.path, place); !checked)
    return err(refusal(checked.error()));
  return t;
}

// $topdir/.Trash-$uid, created 0700 when missing.
Result<TrashDir, VolumeTrashRefusal> open_private_volume_trash(int top, const std::string& top_dir,
                                                               const std::string& volume,
                                                               const Place& place) {
  std::string name = ".Trash-" + std::to_string(::geteuid());
  TrashDir t;
  t.path = join_path(top_dir, name);
  t.top_dir = top_dir;
  t.volume = volume;
  if (auto made = ensure_dir_at(top, name); !made) return err(refusal(t.path, made.error()));
  auto dir = sys::openat(top, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return err(refusal(t.path, dir.error()));
  t.dir = std::move(dir).value();
  if (auto checked = check_private_dir(t.dir.get(), t.path, place); !checked)
    return err(refusal(checked.error()));
  return t;
}

// The place a file lives at and its trash's top folder. The file's own place must be its
// folder's: a file that is itself a mount point (or a subvolume) cannot be renamed anywhere.
Result<TrashTop, TrashFailure> top_of_file(const std::string& path, const std::string& parent) {
  auto own = place_at(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW);
  if (!own) return err(io_failure("cannot read the mount of " + path, last_os_error()));
  auto top = trash_top_of_folder(parent);
  if (!top) return err(io_failure("cannot read the mount of " + parent, top.error()));
  if (top->mount_id != own->mount_id || top->device != own->device || top->mount_point.empty())
    return err(failure(TrashFailureKind::NoUsableTrash, path + " is a mount point of its own"));
  return std::move(top).value();
}

}  // namespace

std::string candidate_name(const std::string& name, int attempt) {
  std::string stem = name, ext;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string tag = attempt == 0 ? "" : "." + std::to_string(attempt + 1);
  size_t limit = NAME_MAX - kInfoSuffix.size();
  if (stem.size() + tag.size() + ext.size() > limit) {
    if (ext.size() > limit / 2) ext.clear();
    size_t keep = limit - tag.size() - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem.resize(keep);
  }
  return stem + tag + ext;
}

namespace {

// desktop_lists_trash with the chain's table: a home trash, or a top on a mount the table does
// not list, is answered without one.
bool listed_at(bool home_trash, const TrashTop& top, DesktopMountsOnce& mounts) {
  if (home_trash) return true;
  if (top.mount_point.empty()) return false;
  return desktop_lists_trash(false, top, mounts.get());
}

// The rest of `path` below `folder` ("" for `folder` itself, else "/..."); nothing when `path`
// does not lie at or below it.
std::optional<std::string> rest_below(const std::string& path, const std::string& folder) {
  if (folder == "/") return path == "/" ? std::string() : path;
  if (path.compare(0, folder.size(), folder) != 0) return std::nullopt;
  if (path.size() == folder.size()) return std::string();
  if (path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size());
}

// Removes an info record this call wrote, when the move did not happen.
void drop_info(const TrashDir& t, const std::string& info_name) {
  (void)sys::unlinkat(t.info.get(), info_name, 0);
  (void)sys::fsync(t.info.get());
}

}  // namespace

Result<TrashTop, OsError> trash_top_of_folder(const std::string& folder) {
  QUENDRY_TRY_ASSIGN(std::string here, canonical_path(folder));
  auto place = place_at(AT_FDCWD, here, 0);
  if (!place) return err(last_os_error());
  TrashTop top{here, "", place->mount_id, place->device, "", "", false};
  if (auto mount = mount_place(place->mount_id)) {
    top.mount_point = std::move(mount->mount_point);
    top.mount_root = std::move(mount->root);
    top.fs_type = std::move(mount->fs_type);
  }
  // Up while the parent is on the same mount and device; never above the mount point, even where
  // the mount table's path and the resolved one differ in form.
  while (top.top_dir != "/" && top.top_dir != top.mount_point) {
    std::string parent = split_path(top.top_dir).folder;
    if (parent.empty() || parent == top.top_dir || place_at(AT_FDCWD, parent, 0) != *place) break;
    top.top_dir = std::move(parent);
  }
  if (top.fs_type == "btrfs") {
    auto st = sys::stat(top.top_dir);
    top.top_is_subvolume_root = st && st->st_ino == kBtrfsSubvolumeRootInode;
  }
  return top;
}

bool desktop_lists_trash(bool home_trash, const TrashTop& top, const DesktopMountTable& mounts) {
  if (home_trash) return true;
  // GLib's reading and the kernel's are of two tables (the table kept changing while read):
  // nothing is said of the trash, as of one whose place cannot be read. Saying that the desktops'
  // Trash does not empty a trash it does empty could cost the person the photos in it.
  if (!mounts.one_table) return true;
  const MountTable& tree = *mounts.kernel;
  const MountInfoLine* own = tree.find(top.mount_id);
  if (own == nullptr) return false;
  // The top's folder of its file system ("/": the file system's own top).
  const std::optional<std::string> top_inside = path_inside_file_system(top.top_dir, own->place);
  if (!top_inside) return false;
  const auto gvfs_looks_at = [&](const std::string& path) {
    return std::any_of(mounts.glib.begin(), mounts.glib.end(), [&](const DesktopMount& m) {
      return m.mount_path == path && !m.system_internal && !m.no_trash;
    });
  };
  // Each mount of the file system could show the top at one path only: where the top's folder
  // lies below the folder it shows. Listed where gvfs looks there and the path, as the tree
  // stands, still shows that folder of that file system.
  for (const MountInfoLine& m : tree.lines()) {
    if (m.device != own->device) continue;
    const std::optional<std::string> rest = rest_below(*top_inside, m.place.root);
    if (!rest) continue;
    const std::string path =
        m.place.mount_point == "/" ? (rest->empty() ? "/" : *rest) : m.place.mount_point + *rest;
    if (!gvfs_looks_at(path)) continue;
    const auto shown = tree.shown_at(path);
    if (shown && shown->mount->device == own->device && shown->inside == *top_inside) return true;
  }
  return false;
}

bool desktop_lists_trash(bool home_trash, const TrashTop& top) {
  DesktopMountsOnce mounts;
  return listed_at(home_trash, top, mounts);
}

bool desktop_lists_trash_dir(const std::string& trash_dir) {
  auto here = sys::stat(trash_dir);
  if (!here) return true;
  if (const std::string home = home_trash_path(); !home.empty()) {
    auto h = sys::stat(home);
    if (h && h->st_dev == here->st_dev && h->st_ino == here->st_ino) return true;
  }
  const PathSplit s = split_path(trash_dir);
  std::string top;
  if (s.name.rfind(".Trash-", 0) == 0) {
    top = s.folder;
  } else {
    const PathSplit up = split_path(s.folder);
    if (up.name != ".Trash") return true;
    top = up.folder;
  }
  auto walked = trash_top_of_folder(top);
  if (!walked) return true;
  auto resolved = canonical_path(top);
  if (!resolved || *resolved != walked->top_dir) return false;
  return desktop_lists_trash(false, *walked);
}

std::string trash_dir_of_entry(const std::string& entry_path) {
  return split_path(split_path(entry_path).folder).folder;
}

std::string home_trash_path() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return join_path(data, "Trash");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return join_path(home, ".local/share/Trash");
  return "";
}

Result<TrashDir, TrashFailure> open_trash_for(const std::string& path) {
  PathSplit s = split_path(path);
  QUENDRY_TRY_ASSIGN(TrashTop at, top_of_file(path, s.folder));
  const Place place{at.mount_id, at.device};
  QUENDRY_TRY_ASSIGN(std::optional<TrashDir> home, open_home_trash(place, at.mount_point));
  if (home) return std::move(*home);

  auto top = sys::open(at.top_dir, O_RDONLY | O_DIRECTORY);
  if (!top) return err(io_failure("cannot open " + at.top_dir, top.error()));
  if (place_of_fd(top->get()) != place)
    return err(failure(TrashFailureKind::NoUsableTrash,
                       at.top_dir + " is no longer the top of the file's mount"));
  auto shared = open_shared_volume_trash(top->get(), at.top_dir, at.mount_point, place);
  std::optional<TrashDir> chosen;
  if (shared) {
    chosen = std::move(shared).value();
  } else {
    auto own = open_private_volume_trash(top->get(), at.top_dir, at.mount_point, place);
    if (!own) {
      TrashFailure f = failure(TrashFailureKind::NoUsableTrash,
                               "no usable trash on the volume at " + at.top_dir + " (" +
                                   shared.error().reason + "; " + own.error().reason + ")");
      // Either trash this user could have, not made for want of room: the volume is full, not
      // closed to this user.
      if (shared.error().out_of_room || own.error().out_of_room) {
        f.kind = TrashFailureKind::VolumeFull;
        f.volume = at.mount_point;
      }
      return err(std::move(f));
    }
    chosen = std::move(own).value();
  }
  chosen->listed_by_desktop = desktop_lists_trash(false, at);
  if (auto subdirs = open_subdirs(*chosen, place); !subdirs) {
    auto f = std::move(subdirs).error();
    if (f.kind != TrashFailureKind::VolumeFull) f.kind = TrashFailureKind::NoUsableTrash;
    return err(std::move(f));
  }
  return std::move(*chosen);
}

Result<TrashReceipt, TrashFailure> move_to_trash(const std::string& path, dev_t expected_dev,
                                                 ino_t expected_ino, const PointHook& point) {
  PathSplit s = split_path(path);
  if (s.name.empty() || s.name == "." || s.name == "..")
    return err(failure(TrashFailureKind::Io, path + " does not name a file"));
  QUENDRY_TRY_ASSIGN(TrashDir t, open_trash_for(path));

  auto parent = sys::open(s.folder, O_RDONLY | O_DIRECTORY);
  if (!parent) return err(io_failure("cannot open " + s.folder, parent.error()));
  auto st = fstatat_nofollow(parent->get(), s.name);
  if (!st) return err(io_failure("cannot stat " + path, st.error()));
  if (st->st_dev != expected_dev || st->st_ino != expected_ino)
    return err(failure(TrashFailureKind::Io, path + " no longer names the file it named"));

  // Path= is the file's absolute path (its folder resolved), relative to the top folder on a
  // volume trash so that the volume can be mounted elsewhere.
  auto folder = path_of_fd(parent->get());
  if (!folder) return err(io_failure("cannot resolve " + s.folder, folder.error()));
  std::string original = join_path(*folder, s.name);
  std::string path_value = original;
  if (!t.top_dir.empty()) {
    std::string top = t.top_dir == "/" ? "/" : t.top_dir + "/";
    if (original.compare(0, top.size(), top) != 0)
      return err(
          failure(TrashFailureKind::NoUsableTrash, original + " does not lie under " + t.top_dir));
    path_value = original.substr(top.size());
  }
  std::string info_text = trashinfo_text(percent_encode_path(path_value), std::time(nullptr));

  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string entry = candidate_name(s.name, attempt);
    std::string info_name = entry + std::string(kInfoSuffix);
    // The info record comes first and is exclusive: it reserves the entry name, and a crash
    // after it leaves an orphan record (harmless) rather than a trashed file without one.
    auto info =
        sys::openat(t.info.get(), info_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!info) {
      if (info.error().code == EEXIST) continue;
      return err(volume_failure("cannot create " + join_path(join_path(t.path, "info"), info_name),
                                info.error(), t.volume));
    }
    auto wrote = sys::write_all(info->get(), info_text.data(), info_text.size());
    if (wrote) wrote = sys::fsync(info->get());
    if (wrote) wrote = sys::fsync(t.info.get());
    if (!wrote) {
      drop_info(t, info_name);
      return err(volume_failure("cannot write the trash info record", wrote.error(), t.volume));
    }
    info->reset();
    point(trash_point::kAfterTrashInfo);

    auto moved = sys::renameat2(parent->get(), s.name, t.files.get(), entry, RENAME_NOREPLACE);
    if (!moved) {
      drop_info(t, info_name);
      if (moved.error().code == EEXIST) continue;
      return err(volume_failure("cannot rename the file into " + join_path(t.path, "files"),
                                moved.error(), t.volume));
    }
    point(trash_point::kAfterTrashRename);

    TrashReceipt receipt{t.path, join_path(join_path(t.path, "files"), entry),
                         join_path(join_path(t.path, "info"), info_name), t.listed_by_desktop};
    // The receipt: the trash entry is the very inode the caller meant.
    auto landed = fstatat_nofollow(t.files.get(), entry);
    if (!landed && (landed.error().code == ENOENT))
      return err(failure(TrashFailureKind::EntryMissing, receipt.entry_path + " does not exist"));
    if (!landed || landed->st_dev != expected_dev || landed->st_ino != expected_ino)
      return err(failure(TrashFailureKind::NoReceipt,
                         receipt.entry_path + " is not the file that was moved"));
    // Both folders whose entries changed must reach the disk before the move counts.
    auto flushed = sys::fsync(t.files.get());
    if (flushed) flushed = sys::fsync(parent->get());
    if (!flushed) return err(io_failure("cannot flush the folders of the move", flushed.error()));
    return receipt;
  }
  return err(failure(TrashFailureKind::Io,
                     "no free name for " + s.name + " in " + join_path(t.path, "files")));
}

namespace {

// trash_place_for_folder; where `mounts` is null, whether the trash is listed is not asked (and
// the answer says listed).
Result<TrashPlace, TrashUnusable> place_for_folder(const std::string& folder,
                                                   DesktopMountsOnce* mounts) {
  auto refuse = [](std::string reason) {
    return err(TrashUnusable{TrashUnusableKind::NoTrash, std::move(reason)});
  };
  auto here = place_at(AT_FDCWD, folder, 0);
  if (!here) return refuse(folder + ": " + last_os_error().text());
  // Whichever trash would take the file, nothing leaves a read-only mount: this is asked first,
  // before a trash folder that is already there makes the volume look usable.
  if (auto vfs = sys::statvfs(folder); vfs && (vfs->f_flag & ST_RDONLY) != 0)
    return err(TrashUnusable{TrashUnusableKind::ReadOnly, "it is mounted read-only"});
  std::string home = home_trash_path();
  if (!home.empty() && place_at(AT_FDCWD, nearest_existing(home), 0) == *here)
    return TrashPlace{home, true};
  auto at = trash_top_of_folder(folder);
  if (!at) return refuse(folder + ": " + at.error().text());
  if (Place{at->mount_id, at->device} != *here || at->mount_point.empty())
    return refuse(folder + ": its mount cannot be identified");
  const std::string& top = at->top_dir;
  const bool listed = mounts == nullptr || listed_at(false, *at, *mounts);
  std::string uid = std::to_string(::geteuid());
  auto ours = [&](const std::string& p) {
    auto st = sys::lstat(p);
    return st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() &&
           (st->st_mode & (S_IWGRP | S_IWOTH)) == 0 && place_at(AT_FDCWD, p, 0) == *here;
  };
  auto writable = [](const std::string& p) {
    return sys::faccessat(AT_FDCWD, p, W_OK | X_OK, AT_EACCESS).ok();
  };
  std::string shared_path = join_path(top, ".Trash");
  auto shared = sys::lstat(shared_path);
  if (shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX) != 0) {
    std::string mine = join_path(shared_path, uid);
    if (ours(mine) || (!sys::lstat(mine) && writable(shared_path)))
      return TrashPlace{std::move(mine), listed};
  }
  std::string own = join_path(top, ".Trash-" + uid);
  auto own_st = sys::lstat(own);
  auto top_writable = sys::faccessat(AT_FDCWD, top, W_OK | X_OK, AT_EACCESS);
  if (ours(own) || (!own_st && top_writable)) return TrashPlace{std::move(own), listed};
  // Neither trash folder can be used: say why, most telling first.
  if (own_st) {
    if (!S_ISDIR(own_st->st_mode)) return refuse(own + " is not a folder");
    if (own_st->st_uid != ::geteuid()) return refuse(own + " belongs to another user");
    if ((own_st->st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return refuse(own + " can be written by other users");
    return refuse(own + " is on another volume");
  }
  return refuse("the trash folder " + own + " cannot be made: " + top_writable.error().text());
}

}  // namespace

Result<TrashPlace, TrashUnusable> trash_place_for_folder(const std::string& folder,
                                                         DesktopMountsOnce& mounts) {
  return place_for_folder(folder, &mounts);
}

Result<TrashPlace, TrashUnusable> trash_place_for_folder(const std::string& folder) {
  DesktopMountsOnce mounts;
  return place_for_folder(folder, &mounts);
}

Result<std::string, TrashUnusable> trash_dir_for_folder(const std::string& folder) {
  QUENDRY_TRY_ASSIGN(TrashPlace place, place_for_folder(folder, nullptr));
  return std::move(place.trash_dir);
}

Result<void, TrashUnusable> trash_usable_for_folder(const std::string& folder) {
  QUENDRY_TRY(place_for_folder(folder, nullptr));
  return {};
}

std::string percent_encode_path(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string trashinfo_text(std::string_view path_value, std::time_t deleted_at) {
  struct tm local {};
  ::localtime_r(&deleted_at, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = "[Trash Info]\nPath=";
  out.append(path_value);
  out += "\nDeletionDate=";
  out += date;
  out += "\n";
  return out;
}

}  // namespace quendry
