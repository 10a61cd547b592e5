// One file system has one volume text whichever source was read (the kernel's ioctl bytes, a
// UUID as udev or libblkid print it, statfs's f_fsid), and the texts earlier versions stored are
// still known as that volume's. The bytes and texts below were read off real volumes made with
// known UUIDs and serials (mkfs.ext4 -U, mkfs.btrfs -U, mkfs.vfat -i, mkfs.exfat).
#include "engine/platform/volume_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendry {
namespace {

struct SourcesCase {
  const char* what;
  FsKind kind;
  std::vector<uint8_t> kernel_bytes;  // FS_IOC_GETFSUUID's bytes (empty: no such answer)
  const char* printed;                // udev's ID_FS_UUID, libblkid's UUID
  std::optional<uint64_t> subvolume;  // btrfs only
  std::optional<std::pair<uint32_t, uint32_t>> fsid;  // statfs's f_fsid words, where derived
  const char* expected;
};

TEST(VolumeTextTest, EverySourceGivesOneTextForOneFileSystem) {
  const std::vector<SourcesCase> cases = {
      {"ext4",
       FsKind::Ext,
       {0x3f, 0x41, 0xdf, 0x5f, 0x49, 0x99, 0x4c, 0x3e, 0x8d, 0x5a, 0x01, 0x23, 0x45, 0x67, 0x89,
        0xab},
       "3f41df5f-4999-4c3e-8d5a-0123456789ab",
       std::nullopt,
       std::pair<uint32_t, uint32_t>{0x7cde1bb2, 0x95c5fe0c},
       "fsid-7cde1bb295c5fe0c"},
      {"btrfs top-level subvolume",
       FsKind::Btrfs,
       {},
       "11223344-5566-7788-99aa-bbccddeeff00",
       5,
       std::pair<uint32_t, uint32_t>{0x88888888, 0x8888888d},
       "fsid-888888888888888d"},
      {"btrfs subvolume 256",
       FsKind::Btrfs,
       {},
       "11223344-5566-7788-99aa-bbccddeeff00",
       256,
       std::pair<uint32_t, uint32_t>{0x88888888, 0x88888988},
       "fsid-8888888888888988"},
      // The kernel hands a FAT serial over in its on-disk byte order; tools print the number.
      {"FAT32",
       FsKind::Fat,
       {0x78, 0x56, 0x34, 0x12},
       "1234-5678",
       std::nullopt,
       std::nullopt,
       "uuid-12345678"},
      {"exFAT",
       FsKind::ExFat,
       {0x8e, 0xfe, 0xbf, 0x6b},
       "6BBF-FE8E",
       std::nullopt,
       std::nullopt,
       "uuid-6bbffe8e"},
      {"xfs",
       FsKind::Other,
       {0xf3, 0x70, 0xee, 0x5f, 0x4a, 0x91, 0x4b, 0xef, 0xa6, 0x09, 0x33, 0x5f, 0x81, 0x95, 0x86,
        0x33},
       "f370ee5f-4a91-4bef-a609-335f81958633",
       std::nullopt,
       std::nullopt,
       "uuid-f370ee5f4a914befa609335f81958633"},
  };
  for (const SourcesCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.kernel_bytes.empty()) {
      auto hex = uuid_hex_of_kernel_bytes(c.kind, c.kernel_bytes.data(), c.kernel_bytes.size());
      ASSERT_TRUE(hex.has_value());
      EXPECT_EQ(volume_text_of_uuid(c.kind, *hex, c.subvolume).value_or("none"), c.expected)
          << "through the ioctl";
    }
    auto hex = uuid_hex_of_printed(c.printed);
    ASSERT_TRUE(hex.has_value());
    EXPECT_EQ(volume_text_of_uuid(c.kind, *hex, c.subvolume).value_or("none"), c.expected)
        << "through udev or libblkid";
    if (c.fsid) {
      EXPECT_EQ(volume_text_of_fsid(c.kind, c.fsid->first, c.fsid->second).value_or("none"),
                c.expected)
          << "through statfs";
    } else {
      EXPECT_FALSE(volume_text_of_fsid(c.kind, 0x1234, 0x5678).has_value())
          << "f_fsid is not derived from the UUID here";
    }
  }
}

TEST(VolumeTextTest, AVolumeIsKnownByTheTextsEarlierVersionsStored) {
  const struct {
    const char* stored;
    const char* current;
    bool names;
  } cases[] = {
      {"fsid-7cde1bb295c5fe0c", "fsid-7cde1bb295c5fe0c", true},
      // ext4 and btrfs read through a UUID source
      {"uuid-3f41df5f49994c3e8d5a0123456789ab", "fsid-7cde1bb295c5fe0c", true},
      {"uuid-11223344556677889900aabbccddeeff00.5", "fsid-888888888888888d", false},
      {"uuid-112233445566778899aabbccddeeff00.5", "fsid-888888888888888d", true},
      {"uuid-112233445566778899aabbccddeeff00.256", "fsid-8888888888888988", true},
      {"uuid-112233445566778899aabbccddeeff00.256", "fsid-888888888888888d", false},
      // another volume, or a text of no known form
      {"uuid-3f41df5f49994c3e8d5a0123456789ac", "fsid-7cde1bb295c5fe0c", false},
      {"uuid-12345678", "fsid-7cde1bb295c5fe0c", false},
      {"uuid-3f41df5f49994c3e8d5a0123456789ab.", "fsid-7cde1bb295c5fe0c", false},
      {"uuid-3f41df5f49994c3e8d5a0123456789ab.x", "fsid-7cde1bb295c5fe0c", false},
      // the device number names a device, not a volume: never from the texts alone
      {"2049", "fsid-7cde1bb295c5fe0c", false},
      {"fsid-7cde1bb295c5fe0c", "uuid-3f41df5f49994c3e8d5a0123456789ab", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(volume_text_names(c.stored, c.current), c.names) << c.stored << " / " << c.current;
}

TEST(VolumeTextTest, TheKindOfAFileSystemComesFromItsMagicOrItsTypeName) {
  EXPECT_EQ(fs_kind_of_magic(0xEF53), FsKind::Ext);
  EXPECT_EQ(fs_kind_of_magic(0x9123683E), FsKind::Btrfs);
  EXPECT_EQ(fs_kind_of_magic(0x4d44), FsKind::Fat);
  EXPECT_EQ(fs_kind_of_magic(0x2011BAB0), FsKind::ExFat);
  EXPECT_EQ(fs_kind_of_magic(0x65735546), FsKind::Other) << "FUSE says nothing of its volume";
  EXPECT_EQ(fs_kind_of_type_name("vfat"), FsKind::Fat);
  EXPECT_EQ(fs_kind_of_type_name("msdos"), FsKind::Fat);
  EXPECT_EQ(fs_kind_of_type_name("exfat"), FsKind::ExFat);
  EXPECT_EQ(fs_kind_of_type_name("ext4"), FsKind::Ext);
  EXPECT_EQ(fs_kind_of_type_name("ntfs"), FsKind::Other);
}

TEST(VolumeTextTest, APrintedUuidNeedsEightHexDigitsAndOneThatIsNotZero) {
  EXPECT_EQ(uuid_hex_of_printed("ABCD-1234").value_or(""), "abcd1234");
  EXPECT_FALSE(uuid_hex_of_printed("0000-0000").has_value());
  EXPECT_FALSE(uuid_hex_of_printed("12ab").has_value());
  EXPECT_FALSE(uuid_hex_of_printed("12ab-xy34").has_value());
  const uint8_t zeros[4] = {};
  EXPECT_FALSE(uuid_hex_of_kernel_bytes(FsKind::Fat, zeros, 4).has_value());
}

}  // namespace
}  // namespace quendry
