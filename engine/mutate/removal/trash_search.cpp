// The trash folders a photo of a folder may be in, through every place of its disk.
#include "engine/mutate/removal/trash_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trash.h"
#include "engine/platform/volume.h"

namespace quendry::mutate {
namespace {

// What follows `root` in `path` ("" when they are the same, else "/..."); nothing when `path`
// does not lie at or below `root`.
std::optional<std::string> rest_below(const std::string& path, const std::string& root) {
  if (path == root) return std::string();
  if (root == "/") return path.empty() || path[0] != '/' ? std::nullopt : std::optional(path);
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/')
    return path.substr(root.size());
  return std::nullopt;
}

std::string joined(const std::string& top, const std::string& rest) {
  if (rest.empty()) return top;
  return top == "/" ? rest : top + rest;
}

bool is_folder(const std::string& path) {
  auto st = sys::lstat(path);
  return st && S_ISDIR(st->st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  auto sa = sys::stat(a);
  auto sb = sys::stat(b);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// Adds the trash folders in each folder from `from` up to `top` (at or above it), nearest first,
// that the list does not hold already under another path.
void add_trashes_up_to(const std::string& from, const std::string& top, const std::string& folder,
                       std::vector<SearchedTrash>& out) {
  const std::string uid = std::to_string(::geteuid());
  auto add = [&](std::string dir, const std::string& at) {
    if (!is_folder(dir)) return;
    if (std::any_of(out.begin(), out.end(),
                    [&](const SearchedTrash& p) { return same_file(p.dir, dir); }))
      return;
    out.push_back({std::move(dir), at, folder});
  };
  if (!rest_below(from, top)) return;
  for (std::string dir = from;;) {
    const std::string shared = join_path(dir, ".Trash");
    if (auto st = sys::lstat(shared); st && S_ISDIR(st->st_mode) && (st->st_mode & S_ISVTX) != 0)
      add(join_path(shared, uid), dir);
    add(join_path(dir, ".Trash-" + uid), dir);
    if (dir == top) break;
    std::string parent = split_path(dir).folder;
    if (parent.empty() || parent == dir) break;
    dir = std::move(parent);
  }
}

// The root of the folder's mount when the walk up that stopped at `at.top_dir` did so short of the
// top of its device; nothing when it reached the top: it stopped below its mount's root (the next
// folder up is another device), or the mount shows its file system from the top, or the mount's
// root is a btrfs subvolume's own top. This is not whether a desktop lists the trash there: a disk
// mounted at /srv, or a subvolume mounted with subvol=, holds its whole trash at that top, though
// the GLib desktops list neither.
std::optional<std::string> root_short_of_top(const TrashTop& at) {
  if (at.top_dir != at.mount_point || at.mount_root.empty()) return std::nullopt;
  if (at.mount_root == "/" || (at.fs_type == "btrfs" && at.top_is_subvolume_root))
    return std::nullopt;
  return at.mount_root;
}

}  // namespace

TrashSearch trash_places_for(const std::string& folder) {
  TrashSearch out;
  if (std::string home = home_trash_path(); !home.empty()) out.places.push_back({home, "", folder});
  // A photo's folder may be gone (renamed or removed) while its volume, and the volume's trash,
  // are still there.
  const std::string nearest = nearest_existing(folder);
  auto here = canonical_path(nearest);
  if (!here) return out;
  auto at = trash_top_of_folder(*here);
  if (!at || at->mount_point.empty()) return out;
  add_trashes_up_to(*here, at->top_dir, folder, out.places);
  const std::optional<std::string> root = root_short_of_top(*at);
  if (!root) return out;

  // The folder's mount shows a folder inside its disk (a bind mount of it): what lies above is seen
  // through another mount of the same file system that shows a folder above that one.
  const std::string below_top = rest_below(*here, at->top_dir).value_or("");
  const std::string missing =
      nearest != "/" && folder.size() > nearest.size() ? folder.substr(nearest.size()) : "";
  for (const MountPlace& other : other_mounts_of_file_system(at->mount_id)) {
    auto inside = rest_below(*root, other.root);
    if (!inside || inside->empty()) continue;
    const std::string here_there = joined(joined(other.mount_point, *inside), below_top);
    if (!same_file(here_there, *here)) continue;
    auto there = trash_top_of_folder(here_there);
    if (!there || there->mount_point.empty()) continue;
    auto there_c = canonical_path(here_there);
    if (!there_c) continue;
    add_trashes_up_to(*there_c, there->top_dir, *there_c + missing, out.places);
    if (!root_short_of_top(*there)) return out;
  }
  out.out_of_reach = at->mount_point;
  out.out_of_reach_on_btrfs = at->fs_type == "btrfs";
  return out;
}

}  // namespace quendry::mutate
