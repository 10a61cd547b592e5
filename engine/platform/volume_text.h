// The texts a volume is named by, and the one rule that says whether a volume text stored earlier
// names the volume read now.
//
// One file system has one text, whichever source was read:
//   - ext2/3/4 and btrfs: "fsid-<16 hex>", statfs's f_fsid, which these file systems derive from
//     their UUID (btrfs mixes in the subvolume, whose folders share one UUID). A UUID read from the
//     kernel, udev or libblkid gives the same text by the same derivation, so a user who can read
//     only statfs names the volume as root does.
//   - other file systems with a UUID or serial: "uuid-<hex>", lower case without dashes; a FAT or
//     exFAT serial as libblkid prints it ("1234-ABCD" is "uuid-1234abcd"), whichever byte order a
//     source hands it over in.
//   - none of these: the volume has no name that lasts (volume_id.h names it for its mount). The
//     device number in decimal is the form every id had before volumes were named by their
//     identity, and is only read.
// Earlier versions also named ext and btrfs volumes "uuid-<32 hex>" and "uuid-<32
// hex>.<subvolume>"; those texts still name the volume (`volume_text_names`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendry {

// The file systems whose volume text or file ids are made their own way.
enum class FsKind { Ext, Btrfs, Fat, ExFat, Other };

// From statfs's f_type. FUSE says nothing of what it serves: Other.
FsKind fs_kind_of_magic(uint64_t magic);
// From a type name as udev, libblkid or the mount table give it ("ext4", "vfat", "exfat", ...).
FsKind fs_kind_of_type_name(std::string_view type);

// A UUID as the kernel's FS_IOC_GETFSUUID hands it over, as hex digits in the order tools print
// it: a FAT or exFAT serial comes in its on-disk (little-endian) byte order and is turned round.
// Nothing for an empty or all-zero UUID.
std::optional<std::string> uuid_hex_of_kernel_bytes(FsKind kind, const uint8_t* bytes, size_t n);
// A UUID as udev or libblkid print it ("3f41df5f-4999-...", "1234-ABCD") as hex digits; nothing
// for a text that holds anything else, fewer than 8 digits, or only zeros.
std::optional<std::string> uuid_hex_of_printed(std::string_view printed);

// The volume's text from its UUID's hex digits; on btrfs `subvolume` is the subvolume the file is
// in (nothing without it: the UUID alone does not tell subvolumes apart).
std::optional<std::string> volume_text_of_uuid(FsKind kind, std::string_view uuid_hex,
                                               std::optional<uint64_t> subvolume);
// The volume's text from statfs's f_fsid words (val[0], val[1]); nothing where the file system
// does not derive it from its UUID, or it is zero.
std::optional<std::string> volume_text_of_fsid(FsKind kind, uint32_t word0, uint32_t word1);
// "fsid-<16 hex>": f_fsid's words, each as big-endian bytes.
std::string fsid_volume_text(uint32_t word0, uint32_t word1);
// The text earlier versions gave an ext or btrfs volume read through a UUID source.
std::string uuid_form_text(std::string_view uuid_hex, std::optional<uint64_t> subvolume);

// Whether a volume text stored earlier names the volume whose text is `current`: the same text,
// or a UUID form of an ext or btrfs volume whose f_fsid is derived from that UUID. The device
// number form is not judged here: it names a device, not a volume (see file_id.h).
bool volume_text_names(std::string_view stored, std::string_view current);

// Whether a volume text is the device-number form: decimal digits only.
bool is_device_number_volume(std::string_view volume);

}  // namespace quendry
