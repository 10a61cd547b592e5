// The desktop trash (the freedesktop.org trash layout): finds the trash that may receive a
// file, writes its .trashinfo record and renames the file into it, and proves the move by the
// receipt (the trash entry is the same inode). It never copies a file across volumes and never
// deletes one: a volume without a usable trash is a refusal, not a fallback.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/desktop_mounts.h"
#include "engine/platform/fault_points.h"
#include "engine/platform/os_error.h"
#include "engine/platform/result.h"
#include "engine/platform/unique_fd.h"

namespace quendry {

enum class TrashFailureKind {
  NoUsableTrash,  // the file's volume has no trash this user may use; nothing was touched
  Io,             // a step failed; the file was not moved
  NoReceipt,      // the rename answered success but the trash entry is not the file
  EntryMissing,   // the rename answered success but nothing arrived in the trash
  VolumeFull,     // the file's volume had no room for the trash folder or its record; the file
                  // was not moved
};

struct TrashFailure {
  TrashFailureKind kind = TrashFailureKind::Io;
  std::string reason;    // what failed, with the system's text where there is one
  std::string volume{};  // VolumeFull: the mount point of the volume that is full
};

// Where a file went.
struct TrashReceipt {
  std::string trash_dir;          // the trash folder itself (its files/ and info/ are inside)
  std::string entry_path;         // <trash_dir>/files/<name>
  std::string info_path;          // <trash_dir>/info/<name>.trashinfo
  bool listed_by_desktop = true;  // as desktop_lists_trash decided for trash_dir
};

// The crash points of a move to the trash, for tests that stop the process there.
namespace trash_point {
inline constexpr const char kAfterTrashInfo[] = "after_trash_info";  // the info record is durable
// The file is in the trash, its folders not yet flushed.
inline constexpr const char kAfterTrashRename[] = "after_trash_rename";
}  // namespace trash_point

// An open trash folder: the folder and its files/ and info/ subfolders, on the same mount and
// device as the file it was chosen for.
struct TrashDir {
  UniqueFd dir, files, info;
  std::string path;     // the trash folder's path
  std::string top_dir;  // the device's top folder for a volume trash; empty for the home trash
  std::string volume;   // the mount point of the file's volume, whichever trash it is
  bool listed_by_desktop = true;  // as desktop_lists_trash decided
};

// Where the volume trash of files in a folder lives: the top of the folder's own device, found by
// walking up while st_dev stays the same (a btrfs subvolume is a device of its own, and a rename
// out of it fails), bounded by the folder's mount (a bind mount's root cannot be walked past
// through its path).
struct TrashTop {
  std::string top_dir;      // the top folder, resolved
  std::string mount_point;  // the mount table's mount point of the folder's mount; empty when the
                            // table does not list it
  uint64_t mount_id = 0;    // the folder's statx mount id
  dev_t device = 0;         // the folder's st_dev
  std::string mount_root;   // the folder of its file system the mount shows ("/": its own top)
  std::string fs_type;      // the mount's file system type
  bool top_is_subvolume_root = false;  // top_dir is the root folder of a btrfs subvolume
};
Result<TrashTop, OsError> trash_top_of_folder(const std::string& folder);

// Whether the Trash of the desktops built on GLib (GNOME, Xfce, Cinnamon, MATE) lists a trash
// folder, and so shows its files and empties it: the home trash always; a volume trash where gvfs
// finds its top. gvfs looks for <P>/.Trash-<uid> and <P>/.Trash/<uid> by path, at the mount path P
// of every mount GLib does not call system-internal and whose options lack x-gvfs-notrash. So the
// trash is listed where such a P, as the mount tree stands, shows the top: the mount P reaches
// (the last one stacked at P, unless a later mount covers P or a folder above it) is of the top's
// own file system (the mount table's major:minor, the same for every mount of one file system)
// and shows the top's folder of it at P. A disk mounted twice is listed through its other mount
// where its own is passed over; stacked mounts on one path are listed through any of them GLib
// lets through. GLib calls system-internal a mount that shows a folder inside its file system (a
// btrfs subvolume mounted with subvol=, a bind mount of a folder), a mount at one of the system's
// own places (/, /home, /media, /mnt, /opt, /srv, /var ... themselves, not /media/<disk>), and a
// system file system such as tmpfs; the top of a btrfs subvolume that is not mounted on its own
// lies below every mount point. Such trashes take files all the same, but only their own folder
// shows them. (KDE's Trash lists more; a GTK program speaks for the GLib desktops.) Decided from
// the mount tables alone: no other mount is looked at on disk, where a dead network mount could
// hang the question. `mounts` is the table as GLib and the kernel read it (desktop_mount_table);
// where the two readings may be of two tables, the trash is taken as listed (nothing is said).
bool desktop_lists_trash(bool home_trash, const TrashTop& top, const DesktopMountTable& mounts);

// The same, with the mount table as it stands.
bool desktop_lists_trash(bool home_trash, const TrashTop& top);

// Whether the GLib desktops' Trash lists an existing trash folder (one a file was found in): the
// home trash, or <top>/.Trash-<uid> or <top>/.Trash/<uid> as desktop_lists_trash decides for
// <top>. A folder whose place cannot be read is taken as listed: nothing is said of it.
bool desktop_lists_trash_dir(const std::string& trash_dir);

// The trash folder that holds a trash entry (<trash>/files/<name>).
std::string trash_dir_of_entry(const std::string& entry_path);

// The home trash folder: $XDG_DATA_HOME/Trash when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/Trash. Empty when neither is known.
std::string home_trash_path();

// Opens (creating what freedesktop.org lets a user create) the trash that can receive the
// file at `path` without leaving its mount and device: the home trash when it is on the file's
// mount and device, else $topdir/.Trash/$uid (only under a real sticky .Trash folder) or
// $topdir/.Trash-$uid, $topdir being trash_top_of_folder of the file's folder.
Result<TrashDir, TrashFailure> open_trash_for(const std::string& path);

// Moves the file at `path` into its trash. `expected_dev`/`expected_ino` name the file the caller
// proved it means; a different file at the path is refused before anything is written. `point` is
// called with each trash_point name as the move reaches it.
Result<TrashReceipt, TrashFailure> move_to_trash(const std::string& path, dev_t expected_dev,
                                                 ino_t expected_ino, const PointHook& point = {});

// Why no file in a folder can go to a trash.
enum class TrashUnusableKind {
  ReadOnly,  // the folder's mount is read-only: nothing on it can be moved, whatever trash it has
  NoTrash,   // no trash folder this user may use or make for it
};

struct TrashUnusable {
  TrashUnusableKind kind = TrashUnusableKind::NoTrash;
  std::string reason;  // said of the volume, as in "it is mounted read-only"
};

// The trash a file in a folder would go to, whether or not its folder exists yet.
struct TrashPlace {
  std::string trash_dir;
  bool listed_by_desktop = true;  // as desktop_lists_trash decides
  bool operator==(const TrashPlace&) const = default;
};

// Which trash a file in `folder` would go to, answered without creating anything: its place, or
// why no trash can take it. A read-only mount is refused before any trash folder is looked at.
// Whether it is listed is asked of `mounts`, which a caller asking of many folders reads once.
Result<TrashPlace, TrashUnusable> trash_place_for_folder(const std::string& folder,
                                                         DesktopMountsOnce& mounts);
Result<TrashPlace, TrashUnusable> trash_place_for_folder(const std::string& folder);

// The trash folder a file in `folder` would go to (trash_place_for_folder without asking whether
// the desktops list it, which needs the mount tables read). Creates nothing.
Result<std::string, TrashUnusable> trash_dir_for_folder(const std::string& folder);

// Whether a file in `folder` could go to a trash (trash_place_for_folder without the place).
Result<void, TrashUnusable> trash_usable_for_folder(const std::string& folder);

// How many entry names a move to the trash tries before it gives up.
inline constexpr int kTrashEntryNameAttempts = 1000;

// The trash entry name a move tries at `attempt` (0 to kTrashEntryNameAttempts - 1) for a file
// named `name`: `name` itself first, then "stem.N.ext" from N = 2, shortened so that the name with
// ".trashinfo" still fits in NAME_MAX; cuts never split a UTF-8 sequence.
std::string candidate_name(const std::string& name, int attempt);

// The Path= value: bytes outside RFC 3986's unreserved set and '/' as %XX (upper-case hex).
std::string percent_encode_path(std::string_view path);

// The whole .trashinfo text for a Path= value (already relative to the top folder on a volume
// trash) and a deletion time, written in local time as YYYY-MM-DDThh:mm:ss.
std::string trashinfo_text(std::string_view path_value, std::time_t deleted_at);

}  // namespace quendry
