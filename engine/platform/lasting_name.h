// Which names of a file system last across mounts, by statfs's f_type: the one table that says
// whether an id made from a volume's name may be stored and matched on a later mount.
//
// A name lasts when the file system keeps it on disk, so that the next mount of the same disk gives
// it again and another disk is not given it:
//   - ext2/3/4 and btrfs: f_fsid, folded from the on-disk UUID (btrfs with the subvolume), and the
//     UUID itself; except a btrfs mounted beside another with the same UUID (a copy of a disk),
//     which the kernel gives a temporary fsid at each mount, and whose UUID is its original's;
//   - ZFS: f_fsid, the dataset's fsid guid, kept in the pool;
//   - SMB: f_fsid, the share's volume serial and creation time as the server reports them;
//   - xfs, FAT, exFAT and every other file system on a disk: the UUID or serial on the disk (xfs's
//     f_fsid is the device number);
//   - FUSE: the UUID of the block device behind a fuseblk mount.
// Nothing lasts on tmpfs and overlay, whose UUID and f_fsid are made at each mount, nor on NFS or a
// FUSE mount without a device, where nothing on this machine names the disk. A device number never
// lasts: it is given at each attach, and major 0 has no disk behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quendry {

// Why a volume has no name that lasts.
enum class NotLasting {
  NoDisk,         // nothing on this machine names its disk: FUSE without a device, NFS, ...
  MadeAtMount,    // its identity is made anew at each mount: tmpfs, overlay
  NoUuidSource,   // its UUID or serial is on the disk, but nothing here can read it
  TemporaryFsid,  // a btrfs copy mounted beside its original, named for this mount only
};

// "no-disk", "made-at-mount", "no-uuid-source", "temporary-fsid".
const char* not_lasting_name(NotLasting why);

// What of a file system lasts.
struct FsNaming {
  const char* name;  // "ext", "btrfs", "xfs", "zfs", "smb", "nfs", "tmpfs", "overlay", "fuse",
                     // "vfat", "exfat", or "other"
  bool fsid_lasts;   // f_fsid comes from the file system's own on-disk identity
  bool uuid_lasts;   // a UUID the kernel, udev or libblkid reads is the one on the disk
};
FsNaming fs_naming_of_magic(uint64_t magic);

// The lasting name statfs gives a volume: "fsid-<16 hex>" of f_fsid's words where the file system
// derives them from its own on-disk identity, unless they are zero or (btrfs) temporary.
std::optional<std::string> lasting_fsid_text(uint64_t magic, uint32_t word0, uint32_t word1,
                                             bool temporary_fsid);

// Why a volume whose file system is `magic` has no lasting name when no source gave it one:
// `has_disk` is whether a block device is behind it.
NotLasting why_not_lasting(uint64_t magic, bool has_disk);

}  // namespace quendry
