// Volume kinds from file system magic, mountinfo type and block-device traits.
#include "engine/platform/volume.h"

#include <gtest/gtest.h>

namespace quendry {
namespace {

// Rows with the same magic show what else decides: for the ext4 rows only the removable flag turns
// Fixed into Removable, for vfat the USB flag alone does, and the three FUSE rows differ only in
// the type after "fuse.".
TEST(VolumeTest, ClassifiesByMagicTypeAndDevice) {
  struct Case {
    uint64_t magic;
    const char* type;
    bool removable, usb;
    VolumeKind want;
  } cases[] = {
      {0xEF53, "ext4", false, false, VolumeKind::Fixed},
      {0xEF53, "ext4", true, false, VolumeKind::Removable},
      {0x4d44, "vfat", false, true, VolumeKind::Removable},
      {0x6969, "nfs4", false, false, VolumeKind::Network},
      {0xFF534D42, "cifs", false, false, VolumeKind::Network},
      {0x65735546, "fuse.sshfs", false, false, VolumeKind::Network},
      {0x65735546, "fuse.rclone", false, false, VolumeKind::Network},
      {0x65735546, "fuse.ntfs-3g", false, false, VolumeKind::Fixed},
      {0x01021994, "tmpfs", false, false, VolumeKind::RamDisk},
      {0x9660, "iso9660", true, false, VolumeKind::CdRom},
  };
  // The type name goes into each failure message because several rows share one magic.
  for (const auto& c : cases)
    EXPECT_EQ(classify_fs(c.magic, c.type, c.removable, c.usb), c.want) << c.type;
}

TEST(VolumeTest, ClassifiesAnExistingPath) {
  // "/" always exists and is its own mount point, so the answer must name exactly "/".
  auto info = classify_volume("/");
  ASSERT_TRUE(info.ok());
  EXPECT_NE(info->mount_id, 0u);
  EXPECT_EQ(info->mount_point, "/");
  // A missing path yields an error rather than a guessed volume.
  EXPECT_FALSE(classify_volume("/definitely/not/here").ok());
}

}  // namespace
}  // namespace quendry
