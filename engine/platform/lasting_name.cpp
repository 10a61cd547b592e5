// The table of lasting names by file-system magic.
#include "engine/platform/lasting_name.h"

#include "engine/platform/volume_text.h"

namespace quendry {
namespace {

struct Entry {
  uint64_t magic;
  FsNaming naming;
};

// statfs's f_type values (linux/magic.h; ZFS's own).
constexpr Entry kTable[] = {
    {0xEF53, {"ext", true, true}},
    {0x9123683E, {"btrfs", true, true}},
    // xfs folds the device number into f_fsid; its UUID is on the disk.
    {0x58465342, {"xfs", false, true}},
    // The dataset's fsid guid, kept in the pool (ZFS has no UUID of a block device).
    {0x2FC12FC1, {"zfs", true, false}},
    // The share's volume serial number and creation time, as the server keeps them (the kernel's
    // SMB client reports every dialect under the CIFS magic; the SMB2 one is its own name too).
    {0xFF534D42, {"smb", true, false}},
    {0xFE534D42, {"smb", true, false}},
    // No f_fsid; the export has no UUID here.
    {0x6969, {"nfs", false, false}},
    // A UUID and an f_fsid made at random at each mount.
    {0x01021994, {"tmpfs", false, false}},
    // Its UUID is made at mount or kept in the upper layer's attributes, which a copy of the
    // layer shares; its f_fsid follows it.
    {0x794C7630, {"overlay", false, false}},
    // No f_fsid; a fuseblk mount is named by the UUID of its block device.
    {0x65735546, {"fuse", false, true}},
    // f_fsid is the device number; the serial is on the disk.
    {0x4D44, {"vfat", false, true}},
    {0x2011BAB0, {"exfat", false, true}},
};

constexpr uint64_t kTmpfsMagic = 0x01021994;
constexpr uint64_t kOverlayMagic = 0x794C7630;

}  // namespace

const char* not_lasting_name(NotLasting why) {
  switch (why) {
    case NotLasting::NoDisk:
      return "no-disk";
    case NotLasting::MadeAtMount:
      return "made-at-mount";
    case NotLasting::NoUuidSource:
      return "no-uuid-source";
    case NotLasting::TemporaryFsid:
      return "temporary-fsid";
  }
  return "no-disk";
}

FsNaming fs_naming_of_magic(uint64_t magic) {
  for (const Entry& e : kTable)
    if (e.magic == magic) return e.naming;
  // Another file system on a disk keeps its UUID there, if it has one.
  return {"other", false, true};
}

std::optional<std::string> lasting_fsid_text(uint64_t magic, uint32_t word0, uint32_t word1,
                                             bool temporary_fsid) {
  if (!fs_naming_of_magic(magic).fsid_lasts || temporary_fsid) return std::nullopt;
  if (word0 == 0 && word1 == 0) return std::nullopt;
  return fsid_volume_text(word0, word1);
}

NotLasting why_not_lasting(uint64_t magic, bool has_disk) {
  if (magic == kTmpfsMagic || magic == kOverlayMagic) return NotLasting::MadeAtMount;
  return has_disk ? NotLasting::NoUuidSource : NotLasting::NoDisk;
}

}  // namespace quendry
