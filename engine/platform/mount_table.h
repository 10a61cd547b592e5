// This process's mount table (/proc/self/mountinfo), read once and read again only after it
// changed: the kernel reports every mount and unmount in the namespace as POLLPRI on the open table
// file, so a run that asks of every photo where its mount is reads the table once, not once a
// photo, however many mounts the machine has, and still sees a disk mounted between two photos.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quendry {

// Where a mount is, from the mount table: its mount point, the folder of its file system it shows
// there ("/" unless a bind mount shows a folder below the root), its type and its source.
struct MountPlace {
  std::string mount_point;
  std::string root;
  std::string fs_type;
  std::string source;
  bool operator==(const MountPlace&) const = default;
};

// One line of /proc/self/mountinfo: the mount's id, the id of the mount it is mounted on, its file
// system's device ("major:minor", the same for every mount of one file system, where a btrfs
// subvolume's files have an st_dev of their own) and its place.
struct MountInfoLine {
  uint64_t mount_id = 0;
  uint64_t parent_id = 0;
  std::string device;
  MountPlace place;
  bool operator==(const MountInfoLine&) const = default;
};
// One line read; nothing when the line is not one. Escapes (\040 for a space) are decoded.
std::optional<MountInfoLine> parse_mountinfo_line(std::string_view line);

// The mount table at one moment: its lines in the table's order.
class MountTable {
 public:
  MountTable() = default;
  MountTable(std::vector<MountInfoLine> lines, uint64_t generation);

  const std::vector<MountInfoLine>& lines() const { return lines_; }
  // The generation of the table it was read in (mount_table_generation).
  uint64_t generation() const { return generation_; }

  // The mount whose id (statx's STATX_MNT_ID) is `mount_id`; nothing when the table has none.
  const MountInfoLine* find(uint64_t mount_id) const;

  // The mount a path shows, as the kernel resolves it through the mount tree: from the root mount,
  // down each folder of `path` to the mount on it, and up every mount stacked there; a mount that a
  // later one covers, or that lies below a folder a later mount covers, is never reached. With the
  // folder of that mount's file system that `path` shows. Nothing when the table has no root
  // mount or `path` is not absolute. Nothing is looked at on disk: `path`'s folders are taken as
  // folders (a link among them is not followed).
  struct Shown {
    const MountInfoLine* mount = nullptr;
    std::string inside;  // the folder of the mount's file system, from its root ("/...")
  };
  std::optional<Shown> shown_at(const std::string& path) const;

 private:
  std::vector<MountInfoLine> lines_;
  uint64_t generation_ = 0;
  std::unordered_map<uint64_t, size_t> by_id_;
  // The last mount made on each (mount, mount point): the one a path through there reaches.
  std::map<std::pair<uint64_t, std::string>, size_t> on_;
  std::optional<size_t> root_;
};

// The mount table as it stands: the one read earlier while the table has not changed since, else
// read now. Empty when it cannot be read. Safe from any thread.
std::shared_ptr<const MountTable> mount_table_now();

// Raised whenever this process sees its mount table change (a disk mounted or unmounted, or a
// fork, whose child may mount its own): two answers under one generation describe one table.
uint64_t mount_table_generation();

// The folder of a mount's file system that `path` (at or below its mount point) shows: "/" for its
// mount point on a mount of the file system's own root. Nothing when `path` is not at or below
// `place`'s mount point.
std::optional<std::string> path_inside_file_system(const std::string& path,
                                                   const MountPlace& place);

}  // namespace quendry
