// What kind of volume a path lives on: the Linux stand-in for drive types (fixed, RAM disk,
// network, removable, CD). Read from statfs, the mount table (mount_table.h) and /sys/dev/block.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/mount_table.h"
#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry {

enum class VolumeKind { Fixed, RamDisk, Network, Removable, CdRom, Unknown };

struct VolumeInfo {
  VolumeKind kind = VolumeKind::Unknown;
  uint64_t fs_magic = 0;    // statfs f_type
  std::string fs_type;      // mountinfo's file system type, e.g. "ext4", "fuse.sshfs"
  std::string mount_point;  // where the volume is mounted
  std::string source;       // mountinfo's mount source, e.g. "/dev/sda1", "server:/export"
  uint64_t mount_id = 0;    // statx mount id; two paths on one mount share it
  dev_t device = 0;         // st_dev of the path
};

// Classifies the volume of an existing path (following links).
Result<VolumeInfo, OsError> classify_volume(const std::string& path);

// The mount whose statx mount id is `mount_id`, from the mount table as it stands; nothing when the
// table has no such mount.
std::optional<MountPlace> mount_place(uint64_t mount_id);

// The other mounts of the file system mounted as `mount_id` (the same device in the mount table):
// the disk's own mount point beside a bind mount of one of its folders, say. None when the table
// has no such mount.
std::vector<MountPlace> other_mounts_of_file_system(uint64_t mount_id);

// Pure classification from what the system reports; exposed for table tests.
VolumeKind classify_fs(uint64_t fs_magic, const std::string& fs_type, bool block_removable,
                       bool block_on_usb);

const char* volume_kind_name(VolumeKind kind);

// For tests: while one lives, classify_volume answers `kind` for the volume mounted at
// `mount_point` instead of what the system reports (a tmpfs standing in for a USB stick, say).
// One at a time per process.
class ScopedVolumeKind {
 public:
  ScopedVolumeKind(std::string mount_point, VolumeKind kind);
  ~ScopedVolumeKind();
  ScopedVolumeKind(const ScopedVolumeKind&) = delete;
  ScopedVolumeKind& operator=(const ScopedVolumeKind&) = delete;
};

}  // namespace quendry
