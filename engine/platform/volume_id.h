// The volume part of a stable file id: the identity of the file system a file lives on, which
// survives what the device number does not (another port, another boot order, a disk image
// attached again, a card put back, a btrfs subvolume mounted anew) and another mount point.
//
// The text is the same whichever source is read (volume_text.h gives the forms), and only a name
// that lasts across mounts is taken (lasting_name.h says which):
//   1. ext2/3/4 and btrfs: statfs's f_fsid, which they derive from their UUID (btrfs with the
//      subvolume mixed in); where statfs is not asked, the UUID from a source below, folded the
//      same way. ZFS and SMB: their f_fsid, which they keep on disk;
//   2. other file systems: the UUID or serial from the FS_IOC_GETFSUUID ioctl, udev's ID_FS_UUID
//      of the block device behind the file, or libblkid's probe of that device (root or the disk
//      group); a FUSE mount of a block device (fuseblk) is named by the device's file system,
//      whose type udev or libblkid give;
//   3. a volume with no lasting name (tmpfs, overlay, NFS, FUSE without a device, a btrfs copy
//      given a temporary fsid, a disk whose UUID nothing here can read): a name of this mount
//      and device alone, "mount-<hex>", which no later mount is given: from the boot and the
//      kernel's unique mount id; on a kernel without one (before 6.8, whose mount ids and device
//      numbers come back), from this process and the mount table as it stands, so that the name
//      is forgotten once any disk is mounted or unmounted. Its files have no stable id
//      (file_id.h); what is stored under them belongs to that mount.
// A file whose volume cannot be reached this time (no handle on it opens) gets no id.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/lasting_name.h"
#include "engine/platform/volume_text.h"

namespace quendry {

// DeviceNumber names a volume as the last release named every volume; only the stand-in for it
// that tests ask for (VolumeIdSources::device_number) gives it.
enum class VolumeIdSource {
  FsUuidIoctl,
  UdevUuid,
  BlkidUuid,
  Fsid,
  Mount,
  DeviceNumber,
  Unidentified
};

// "fs-uuid-ioctl", "udev", "blkid", "fsid", "mount", "device-number", "unidentified".
const char* volume_id_source_name(VolumeIdSource source);

// How long the name of a volume without a lasting one holds ("mount-<hex>").
enum class MountNameSpan {
  WhileMounted,         // the kernel gives its mount's id to no later mount (6.8 and later)
  WhileMountsStayAsIs,  // in this process only, until a disk is mounted or unmounted anywhere:
                        // an older kernel gives a freed mount id and device number to the next
                        // mount
};

// How the file part of an id is made on a volume.
enum class FileKey {
  Inode,          // the inode number
  PathBelowRoot,  // FAT and exFAT, whose inode numbers the kernel or FUSE makes up at each mount:
                  // a hash of the file's path below the volume's root, which survives the card
                  // being put back (a file moved or renamed is another file)
};

struct VolumeId {
  std::string text;  // "fsid-<hex>", "uuid-<hex>", "mount-<hex>" or "<st_dev>"
  VolumeIdSource source = VolumeIdSource::Unidentified;
  FileKey file_key = FileKey::Inode;
  // The texts earlier versions named this volume by, as far as they can be read now: the UUID
  // form of an ext or btrfs volume ("uuid-<hex>", "uuid-<hex>.<subvolume>"). Stores kept under
  // them are this volume's.
  std::vector<std::string> earlier_texts;
  // Why it has no lasting name (source Mount); nothing when it has one.
  std::optional<NotLasting> not_lasting;
  // The file system, as statfs's magic or (where FUSE hides it) the device's udev or libblkid
  // probe names it; Other where none tells.
  FsKind fs_kind = FsKind::Other;
  // How long its name holds, where it has no lasting one (source Mount).
  MountNameSpan mount_name_span = MountNameSpan::WhileMounted;

  // Whether ids of this volume name its files this time: false when it could not be reached.
  bool identified() const { return source != VolumeIdSource::Unidentified; }
  // Whether its name lasts across mounts, so that an id of it may be stored and matched later.
  bool lasting() const { return identified() && source != VolumeIdSource::Mount; }
};

// The volume id of the device `st` was read from. `dirfd` and `name` locate the file the way
// openat(2) does (`name` null: `dirfd` itself, which may be an O_PATH descriptor); they are used
// only when this process has not met the device since the mount table last changed.
// Worked out once per device; the mount table's changes are watched, because a device number
// freed by a disk that went away can be given to the next one while the program runs.
VolumeId volume_id_of(const struct stat& st, int dirfd, const char* name);

// The sources a probe may use (tests take some away to see each one answer).
struct VolumeIdSources {
  bool fs_uuid_ioctl = true;
  bool udev = true;
  bool blkid = true;
  bool fsid = true;
  // Every volume named by its device number, as the last release named them: the stand-in the
  // tests of stores that release kept ask for.
  bool device_number = false;
};

// Works the volume id out from scratch for the file open at `fd` (O_PATH will do), without the
// process's memory of devices.
VolumeId probe_volume_id(int fd, const VolumeIdSources& sources = {});

// Limits the sources every later probe of this process uses (the developer tool's stand-in for a
// user who can read neither udev's database nor the raw device, or a kernel without the ioctl),
// and forgets the devices met so far.
void restrict_volume_id_sources(const VolumeIdSources& sources);

// The file part of the id of the file `st` was read from, located as for volume_id_of, on a
// volume whose files are keyed by their path below its root: the decimal text of a 64-bit hash
// of that path (ASCII letters folded, as these file systems fold them). Nothing when the path
// cannot be read.
std::optional<std::string> path_key_of(const struct stat& st, int dirfd, const char* name);

}  // namespace quendry
