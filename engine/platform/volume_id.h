// The volume part of a stable file id: the identity of the file system a file lives on, which
// survives what the device number does not (another port, another boot order, a disk image
// attached again, a btrfs subvolume mounted anew) and another mount point.
//
// Where it comes from, in this order (the first that answers):
//   1. the file system's UUID: the FS_IOC_GETFSUUID ioctl, udev's ID_FS_UUID of the block device
//      behind the file, or libblkid's probe of that device (root or the disk group);
//      on btrfs, whose subvolumes share one UUID while each has its own inodes, joined with the
//      subvolume id (statx's subvolume, or btrfs's own inode lookup); without that id the UUID
//      is not used there;
//   2. statfs's f_fsid, on the file systems that derive it from their superblock's UUID (ext2/3/4;
//      btrfs, which mixes in the subvolume);
//   3. the device number, where nothing else answers (a file system without an identity of its
//      own). This is the form every stored id had before volumes were named by their identity.
// Every UUID source gives the same text for one file system: 32 lower-case hex digits, or the
// 8 of a FAT volume serial.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace quendry {

enum class VolumeIdSource { FsUuidIoctl, UdevUuid, BlkidUuid, Fsid, DeviceNumber };

// "fs-uuid-ioctl", "udev", "blkid", "fsid", "device-number".
const char* volume_id_source_name(VolumeIdSource source);

struct VolumeId {
  std::string text;  // "uuid-<hex>", "uuid-<hex>.<subvolume>", "fsid-<hex>" or "<st_dev>"
  VolumeIdSource source = VolumeIdSource::DeviceNumber;
};

// The volume id of the device `st` was read from. `dirfd` and `name` locate a file of that device
// the way openat(2) does (`name` null: `dirfd` itself, which may be an O_PATH descriptor); they
// are used only when this process has not met the device since the mount table last changed.
// Worked out once per device; the mount table's changes are watched, because a device number
// freed by a disk that went away can be given to the next one while the program runs.
VolumeId volume_id_of(const struct stat& st, int dirfd, const char* name);

// The sources a probe may use (tests take some away to see each one answer).
struct VolumeIdSources {
  bool fs_uuid_ioctl = true;
  bool udev = true;
  bool blkid = true;
  bool fsid = true;
};

// Works the volume id out from scratch for the file open at `fd` (O_PATH will do), without the
// process's memory of devices.
VolumeId probe_volume_id(int fd, const VolumeIdSources& sources = {});

// Whether a volume text is the device-number form: decimal digits only.
bool is_device_number_volume(std::string_view volume);

}  // namespace quendry
