// Volume texts: from each source's bytes to the one text, and the rule that recognises the
// texts of earlier versions.
#include "engine/platform/volume_text.h"

#include <array>
#include <cctype>
#include <charconv>

#include "engine/platform/hex.h"
#include "engine/platform/internal/fs_magic.h"

namespace quendry {
namespace {

constexpr std::string_view kUuidPrefix = "uuid-";
constexpr std::string_view kFsidPrefix = "fsid-";

using UuidBytes = std::array<uint8_t, 16>;

// Gives the digit's value for either case and -1 for anything else, which every caller treats as a
// reason to reject the whole text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 16 bytes of a 32-digit UUID text; nothing for any other text.
std::optional<UuidBytes> uuid_bytes(std::string_view hex) {
  // Only exactly 32 digits pass, so a UUID still holding its dashes gets nothing. Each byte takes
  // two digits, high nibble first: "3f" gives 0x3f.
  if (hex.size() != 32) return std::nullopt;
  UuidBytes out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

// p[7] is shifted in first, so p[0] ends as the lowest byte: 01 00 00 00 00 00 00 00 gives 1.
uint64_t little_endian64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// p[0] is the most significant byte: 00 00 01 02 gives 0x102.
uint32_t big_endian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// ext4's statfs: the UUID's two halves read as little-endian numbers and XORed.
std::string ext_fsid_of(const UuidBytes& u) {
  // The low 32 bits of the fold become word0 and the high 32 bits word1, the same order as
  // statfs's val[0] and val[1].
  const uint64_t folded = little_endian64(u.data()) ^ little_endian64(u.data() + 8);
  return fsid_volume_text(static_cast<uint32_t>(folded), static_cast<uint32_t>(folded >> 32));
}

// btrfs's statfs: the UUID's words read big-endian, folded, and the subvolume's tree id mixed in.
std::string btrfs_fsid_of(const UuidBytes& u, uint64_t subvolume) {
  // word0 folds bytes 0-3 with 8-11 and the subvolume's high half; word1 folds bytes 4-7 with
  // 12-15 and its low half. Subvolume 5 changes only word1, by XOR with 5.
  const uint32_t word0 =
      big_endian32(u.data()) ^ big_endian32(u.data() + 8) ^ static_cast<uint32_t>(subvolume >> 32);
  const uint32_t word1 =
      big_endian32(u.data() + 4) ^ big_endian32(u.data() + 12) ^ static_cast<uint32_t>(subvolume);
  return fsid_volume_text(word0, word1);
}

}  // namespace

// A magic not listed here, FUSE's included, gives Other, so the caller has to learn the kind from
// udev or libblkid.
FsKind fs_kind_of_magic(uint64_t magic) {
  switch (magic) {
    case fs_magic::kExt:
      return FsKind::Ext;
    case fs_magic::kBtrfs:
      return FsKind::Btrfs;
    case fs_magic::kMsdos:
      return FsKind::Fat;
    case fs_magic::kExfat:
      return FsKind::ExFat;
    default:
      return FsKind::Other;
  }
}

FsKind fs_kind_of_type_name(std::string_view type) {
  // Names match exactly and by case: "ext4" is Ext, "Ext4" is Other.
  if (type == "ext2" || type == "ext3" || type == "ext4") return FsKind::Ext;
  if (type == "btrfs") return FsKind::Btrfs;
  if (type == "vfat" || type == "msdos" || type == "fat") return FsKind::Fat;
  if (type == "exfat") return FsKind::ExFat;
  return FsKind::Other;
}

std::optional<std::string> uuid_hex_of_kernel_bytes(FsKind kind, const uint8_t* bytes, size_t n) {
  // Takes 1 to 16 bytes; none, or more than 16, gives nothing.
  if (n == 0 || n > 16) return std::nullopt;
  uint8_t ordered[16];
  // Only a 4-byte FAT or exFAT serial is turned round: on-disk CD AB 34 12 becomes 12 34 AB CD and
  // prints "1234abcd". Going through uuid_hex_of_printed applies its length and zero rules, so
  // fewer than 4 bytes (under 8 digits) gives nothing.
  const bool serial = (kind == FsKind::Fat || kind == FsKind::ExFat) && n == 4;
  for (size_t i = 0; i < n; ++i) ordered[i] = serial ? bytes[n - 1 - i] : bytes[i];
  return uuid_hex_of_printed(hex_lower(ordered, n));
}

// Dashes are dropped wherever they stand, and upper case is folded: "1234-ABCD" becomes
// "1234abcd". Any other non-hex character rejects the text.
std::optional<std::string> uuid_hex_of_printed(std::string_view printed) {
  std::string out;
  bool nonzero = false;
  for (char c : printed) {
    if (c == '-') continue;
    if (hex_value(c) < 0) return std::nullopt;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    nonzero = nonzero || lower != '0';
    out.push_back(lower);
  }
  if (out.size() < 8 || !nonzero) return std::nullopt;
  return out;
}

std::optional<std::string> volume_text_of_uuid(FsKind kind, std::string_view uuid_hex,
                                               std::optional<uint64_t> subvolume) {
  switch (kind) {
    // An ext UUID that is not 32 digits gives nothing rather than falling through to the "uuid-"
    // form, so an ext volume is only ever named in the fsid form here.
    case FsKind::Ext: {
      auto bytes = uuid_bytes(uuid_hex);
      if (!bytes) return std::nullopt;
      return ext_fsid_of(*bytes);
    }
    case FsKind::Btrfs: {
      auto bytes = uuid_bytes(uuid_hex);
      // Without the subvolume the fsid cannot be derived, so nothing is returned.
      if (!bytes || !subvolume) return std::nullopt;
      return btrfs_fsid_of(*bytes, *subvolume);
    }
    case FsKind::Fat:
    case FsKind::ExFat:
    case FsKind::Other:
      break;
  }
  // An empty hex text gives nothing instead of a bare "uuid-".
  if (uuid_hex.empty()) return std::nullopt;
  return std::string(kUuidPrefix) + std::string(uuid_hex);
}

std::optional<std::string> volume_text_of_fsid(FsKind kind, uint32_t word0, uint32_t word1) {
  // Other file systems' f_fsid is not taken from here, and an all-zero pair gives nothing.
  if (kind != FsKind::Ext && kind != FsKind::Btrfs) return std::nullopt;
  if (word0 == 0 && word1 == 0) return std::nullopt;
  return fsid_volume_text(word0, word1);
}

// Each word is written most significant byte first: word0 0x12345678 and word1 1 give
// "fsid-1234567800000001".
std::string fsid_volume_text(uint32_t word0, uint32_t word1) {
  uint8_t bytes[8];
  for (int b = 0; b < 4; ++b) {
    bytes[b] = static_cast<uint8_t>(word0 >> (24 - 8 * b));
    bytes[4 + b] = static_cast<uint8_t>(word1 >> (24 - 8 * b));
  }
  return std::string(kFsidPrefix) + hex_lower(bytes, sizeof bytes);
}

std::string uuid_form_text(std::string_view uuid_hex, std::optional<uint64_t> subvolume) {
  std::string out = std::string(kUuidPrefix) + std::string(uuid_hex);
  // The subvolume is appended in decimal: subvolume 256 gives "uuid-<hex>.256".
  if (subvolume) out += "." + std::to_string(*subvolume);
  return out;
}

bool volume_text_names(std::string_view stored, std::string_view current) {
  if (stored == current) return true;
  // Only a stored "uuid-" text read against a current "fsid-" text is converted; any other pair
  // that is not equal fails.
  if (!stored.starts_with(kUuidPrefix) || !current.starts_with(kFsidPrefix)) return false;
  std::string_view rest = stored.substr(kUuidPrefix.size());
  const size_t dot = rest.find('.');
  auto bytes = uuid_bytes(rest.substr(0, dot));
  if (!bytes) return false;
  // No dot means the ext form, derived without a subvolume; a dot means the btrfs form, whose
  // subvolume follows it.
  if (dot == std::string_view::npos) return ext_fsid_of(*bytes) == current;
  const std::string_view digits = rest.substr(dot + 1);
  uint64_t subvolume = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), subvolume);
  // The subvolume must be non-empty decimal digits that fill the rest and fit 64 bits:
  // "uuid-<hex>." or "uuid-<hex>.5x" fail.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
  return btrfs_fsid_of(*bytes, subvolume) == current;
}

// An empty text is not a device number; "2049" is, while "-1" or "fsid-..." is not.
bool is_device_number_volume(std::string_view volume) {
  if (volume.empty()) return false;
  for (char c : volume)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace quendry
