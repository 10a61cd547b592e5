// Volume classification.
#include "engine/platform/volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/internal/fs_magic.h"
#include "engine/platform/syscalls.h"

namespace quendry {
namespace {

struct KindStandIn {
  std::string mount_point;
  VolumeKind kind = VolumeKind::Unknown;
};
std::mutex stand_in_mutex;  // guards stand_in
// At most one override exists: a second ScopedVolumeKind replaces the first, and either destructor
// clears whatever is set.
std::optional<KindStandIn> stand_in;

std::optional<VolumeKind> stand_in_kind(const std::string& mount_point) {
  std::lock_guard lock(stand_in_mutex);
  // An empty mount point never matches, so a path whose mount could not be looked up is never
  // overridden.
  if (stand_in && !mount_point.empty() && stand_in->mount_point == mount_point)
    return stand_in->kind;
  return std::nullopt;
}

// Magic numbers matched in classify_fs beside those from fs_magic.
constexpr uint64_t kSmb = 0x517B, kCoda = 0x73757245, kAfs = 0x5346414F, kV9fs = 0x01021997,
                   kCeph = 0x00C36400, kNcp = 0x564C, kLustre = 0x0BD00BD0, kOcfs2 = 0x7461636F,
                   kGfs2 = 0x01161970, kRamfs = 0x858458F6, kIso9660 = 0x9660, kUdf = 0x15013346;

// Matches the mount table's type name exactly; a FUSE type not listed counts as local.
bool is_network_type(const std::string& t) {
  static const char* const kNames[] = {"nfs",    "nfs4",  "cifs", "smb3",  "smbfs",
                                       "ncpfs",  "afs",   "9p",   "ceph",  "glusterfs",
                                       "lustre", "davfs", "coda", "ocfs2", "gfs2"};
  for (const char* n : kNames)
    if (t == n) return true;
  // FUSE file systems that reach over a network.
  static const char* const kFuseNet[] = {"fuse.sshfs",   "fuse.rclone",    "fuse.s3fs",
                                         "fuse.gcsfuse", "fuse.smbnetfs",  "fuse.curlftpfs",
                                         "fuse.davfs",   "fuse.glusterfs", "fuse.cephfs",
                                         "fuse.goofys",  "fuse.blobfuse",  "fuse.juicefs"};
  for (const char* n : kFuseNet)
    if (t == n) return true;
  return false;
}

bool read_flag_file(const std::string& path) {
  std::ifstream in(path);
  int v = 0;
  // A missing or unreadable flag file reads as false; any nonzero integer reads as true.
  return (in >> v) && v != 0;
}

// Removable media and USB disks, from the block device behind st_dev (or its parent disk).
void block_device_traits(dev_t dev, bool& removable, bool& on_usb) {
  removable = on_usb = false;
  if (major(dev) == 0) return;  // no block device (tmpfs, network, overlay)
  std::string base =
      "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  // The sysfs entry is a link; its resolved path shows the bus chain, which contains "/usb" for
  // USB-attached devices.
  auto real = sys::realpath(base);
  if (!real) return;
  on_usb = real->find("/usb") != std::string::npos;
  // For a partition such as 8:1, its own flag is read and then the flag of the whole disk in the
  // parent folder.
  removable = read_flag_file(*real + "/removable") || read_flag_file(*real + "/../removable");
}

}  // namespace

VolumeKind classify_fs(uint64_t fs_magic, const std::string& fs_type, bool block_removable,
                       bool block_on_usb) {
  // Order decides overlaps: a network type name wins over any magic, so fuse.sshfs is Network,
  // while ext4 on a USB disk falls through to Removable.
  if (is_network_type(fs_type)) return VolumeKind::Network;
  switch (fs_magic) {
    case fs_magic::kNfs:
    case kSmb:
    case fs_magic::kCifs:
    case fs_magic::kSmb2:
    case kCoda:
    case kAfs:
    case kV9fs:
    case kCeph:
    case kNcp:
    case kLustre:
    case kOcfs2:
    case kGfs2:
      return VolumeKind::Network;
    case fs_magic::kTmpfs:
    case kRamfs:
      return VolumeKind::RamDisk;
    case kIso9660:
    case kUdf:
      return VolumeKind::CdRom;
    default:
      break;
  }
  // Any other FUSE file system (fs_magic::kFuse) counts as local unless its type names a network
  // one.
  if (fs_type == "iso9660" || fs_type == "udf") return VolumeKind::CdRom;
  // A USB device counts as removable even when its removable flag is 0.
  if (block_removable || block_on_usb) return VolumeKind::Removable;
  return VolumeKind::Fixed;
}

Result<VolumeInfo, OsError> classify_volume(const std::string& path) {
  VolumeInfo info;
  QUENDRY_TRY_ASSIGN(struct statfs fs, sys::statfs(path));
  info.fs_magic = static_cast<uint64_t>(fs.f_type);
  // Flags 0 with AT_FDCWD follow symbolic links, as the path's own stat would.
  QUENDRY_TRY_ASSIGN(struct statx sx, sys::statx(AT_FDCWD, path, 0, STATX_MNT_ID | STATX_INO));
  info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  // Without a mount id the mount point, type and source stay empty: classification then rests on
  // the magic and the block device, and no override can match.
  if (sx.stx_mask & STATX_MNT_ID) {
    info.mount_id = sx.stx_mnt_id;
    if (auto place = mount_place(info.mount_id)) {
      info.mount_point = std::move(place->mount_point);
      info.fs_type = std::move(place->fs_type);
      info.source = std::move(place->source);
    }
  }
  bool removable = false, on_usb = false;
  block_device_traits(info.device, removable, on_usb);
  info.kind = classify_fs(info.fs_magic, info.fs_type, removable, on_usb);
  // The override is applied last, replacing whatever the system reports.
  if (auto kind = stand_in_kind(info.mount_point)) info.kind = *kind;
  return info;
}

std::optional<MountPlace> mount_place(uint64_t mount_id) {
  // The shared pointer keeps the snapshot alive while its lines are read.
  const std::shared_ptr<const MountTable> table = mount_table_now();
  const MountInfoLine* m = table->find(mount_id);
  if (m == nullptr) return std::nullopt;
  return m->place;
}

std::vector<MountPlace> other_mounts_of_file_system(uint64_t mount_id) {
  const std::shared_ptr<const MountTable> table = mount_table_now();
  std::vector<MountPlace> out;
  const MountInfoLine* own = table->find(mount_id);
  if (own == nullptr) return out;
  for (const MountInfoLine& m : table->lines())
    if (m.mount_id != mount_id && m.device == own->device) out.push_back(m.place);
  return out;
}

ScopedVolumeKind::ScopedVolumeKind(std::string mount_point, VolumeKind kind) {
  std::lock_guard lock(stand_in_mutex);
  stand_in = KindStandIn{std::move(mount_point), kind};
}

ScopedVolumeKind::~ScopedVolumeKind() {
  std::lock_guard lock(stand_in_mutex);
  stand_in.reset();
}

const char* volume_kind_name(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::Fixed:
      return "fixed";
    case VolumeKind::RamDisk:
      return "ramdisk";
    case VolumeKind::Network:
      return "network";
    case VolumeKind::Removable:
      return "removable";
    case VolumeKind::CdRom:
      return "cdrom";
    case VolumeKind::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

}  // namespace quendry
