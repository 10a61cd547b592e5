// The table of lasting names by file-system magic.
#include "engine/platform/lasting_name.h"

#include "engine/platform/internal/fs_magic.h"
#include "engine/platform/volume_text.h"

namespace quendry {
namespace {

struct Entry {
  uint64_t magic;
  FsNaming naming;
};

constexpr Entry kTable[] = {
    {fs_magic::kExt, {"ext", true, true}},
    {fs_magic::kBtrfs, {"btrfs", true, true}},
    // xfs folds the device number into f_fsid; its UUID is on the disk.
    {fs_magic::kXfs, {"xfs", false, true}},
    // The dataset's fsid guid, kept in the pool (ZFS has no UUID of a block device).
    {fs_magic::kZfs, {"zfs", true, false}},
    // The share's volume serial number and creation time, as the server keeps them (the kernel's
    // SMB client reports every dialect under the CIFS magic; the SMB2 one is its own name too).
    {fs_magic::kCifs, {"smb", true, false}},
    {fs_magic::kSmb2, {"smb", true, false}},
    // No f_fsid; the export has no UUID here.
    {fs_magic::kNfs, {"nfs", false, false}},
    // A UUID and an f_fsid made at random at each mount.
    {fs_magic::kTmpfs, {"tmpfs", false, false}},
    // Its UUID is made at mount or kept in the upper layer's attributes, which a copy of the
    // layer shares; its f_fsid follows it.
    {fs_magic::kOverlay, {"overlay", false, false}},
    // No f_fsid; a fuseblk mount is named by the UUID of its block device.
    {fs_magic::kFuse, {"fuse", false, true}},
    // f_fsid is the device number; the serial is on the disk.
    {fs_magic::kMsdos, {"vfat", false, true}},
    {fs_magic::kExfat, {"exfat", false, true}},
};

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
  if (magic == fs_magic::kTmpfs || magic == fs_magic::kOverlay) return NotLasting::MadeAtMount;
  return has_disk ? NotLasting::NoUuidSource : NotLasting::NoDisk;
}

}  // namespace quendry
