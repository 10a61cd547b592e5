// statfs's f_type of the file systems the platform tells apart (linux/magic.h; ZFS's own): one
// name for each number, wherever volumes are classified, named or given a file id.
#pragma once

#include <cstdint>

namespace quendry::fs_magic {

inline constexpr uint64_t kExt = 0xEF53;  // ext2, ext3 and ext4 alike
inline constexpr uint64_t kBtrfs = 0x9123683E;
inline constexpr uint64_t kXfs = 0x58465342;
inline constexpr uint64_t kZfs = 0x2FC12FC1;
inline constexpr uint64_t kMsdos = 0x4D44;  // FAT of every width
inline constexpr uint64_t kExfat = 0x2011BAB0;
inline constexpr uint64_t kCifs = 0xFF534D42;  // the kernel's SMB client, every dialect
inline constexpr uint64_t kSmb2 = 0xFE534D42;
inline constexpr uint64_t kNfs = 0x6969;
inline constexpr uint64_t kTmpfs = 0x01021994;
inline constexpr uint64_t kOverlay = 0x794C7630;
inline constexpr uint64_t kFuse = 0x65735546;

}  // namespace quendry::fs_magic
