// Which name of a file system lasts across mounts, from statfs values as each file system gives
// them: ext4, btrfs (its own fsid and a temporary one), xfs, tmpfs, overlay and FUSE as mounted on
// this kind of machine; ZFS, SMB and NFS, which cannot be mounted here, as their kernel code
// fills f_fsid (the dataset's fsid guid, low word first; the share's volume serial, then the low
// half of the volume's creation time; nothing).
#include "engine/platform/lasting_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quendry {
namespace {

struct Recorded {
  const char* fs;
  uint64_t magic;
  uint32_t word0, word1;
  bool temporary_fsid;
  std::optional<std::string> fsid_name;  // the lasting name statfs gives, if any
  bool uuid_lasts;                       // a UUID read of it names it on the next mount too
  // Why it has no lasting name when no UUID source answers, with a disk behind it and without.
  NotLasting on_a_disk, without_a_disk;
};

TEST(LastingNameTest, OnlyANameTheFileSystemKeepsOnDiskLasts) {
  using N = NotLasting;
  const Recorded cases[] = {
      {"ext4", 0xEF53, 0x08c93e6b, 0x4f48d56f, false, "fsid-08c93e6b4f48d56f", true,
       N::NoUuidSource, N::NoDisk},
      {"btrfs", 0x9123683E, 0xc3a92da4, 0xc28c22f8, false, "fsid-c3a92da4c28c22f8", true,
       N::NoUuidSource, N::NoDisk},
      // A copy mounted beside its original: the kernel made this fsid for the mount.
      {"btrfs, temporary fsid", 0x9123683E, 0x67918500, 0x5269d929, true, std::nullopt, true,
       N::NoUuidSource, N::NoDisk},
      // The device number, 7:3.
      {"xfs", 0x58465342, 0x00000703, 0x00000000, false, std::nullopt, true, N::NoUuidSource,
       N::NoDisk},
      {"zfs", 0x2FC12FC1, 0x9c4e71a3, 0x0042d5b8, false, "fsid-9c4e71a30042d5b8", false,
       N::NoUuidSource, N::NoDisk},
      {"smb", 0xFF534D42, 0x5a1e3c2b, 0x01d9a0f4, false, "fsid-5a1e3c2b01d9a0f4", false,
       N::NoUuidSource, N::NoDisk},
      // A server that reports no volume information.
      {"smb, no serial", 0xFF534D42, 0, 0, false, std::nullopt, false, N::NoUuidSource, N::NoDisk},
      {"nfs", 0x6969, 0, 0, false, std::nullopt, false, N::NoUuidSource, N::NoDisk},
      {"tmpfs", 0x01021994, 0x18a5d830, 0x178ce5cb, false, std::nullopt, false, N::MadeAtMount,
       N::MadeAtMount},
      {"overlay", 0x794C7630, 0x7ba54369, 0xe3729de0, false, std::nullopt, false, N::MadeAtMount,
       N::MadeAtMount},
      // A fuseblk card is named by its block device's UUID; fusefat on an image has no device.
      {"fuse", 0x65735546, 0, 0, false, std::nullopt, true, N::NoUuidSource, N::NoDisk},
  };
  for (const Recorded& c : cases) {
    SCOPED_TRACE(c.fs);
    EXPECT_EQ(lasting_fsid_text(c.magic, c.word0, c.word1, c.temporary_fsid), c.fsid_name);
    EXPECT_EQ(fs_naming_of_magic(c.magic).uuid_lasts, c.uuid_lasts);
    EXPECT_EQ(why_not_lasting(c.magic, true), c.on_a_disk);
    EXPECT_EQ(why_not_lasting(c.magic, false), c.without_a_disk);
  }
}

}  // namespace
}  // namespace quendry
