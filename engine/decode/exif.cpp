// Bounded EXIF reading: container walkers that locate the block, and an IFD reader over it.
#include "engine/decode/exif.h"

#include <cstring>

#include "engine/decode/decode.h"

namespace quendry::decode::exif {
namespace {

using Bytes = std::span<const uint8_t>;

// Big-endian readers build on one another: be32 joins two be16 halves and be64 two be32 halves.
// le32 reads the little-endian sizes of RIFF chunks. None of them checks bounds, so each caller
// first makes sure the bytes exist.
uint32_t be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
  return be16(p) << 16 | be16(p + 2);
}
uint64_t be64(const uint8_t* p) {
  return uint64_t{be32(p)} << 32 | be32(p + 4);
}
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool has_prefix(Bytes b, const char* s, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), s, n) == 0;
}

// Some writers put the JPEG APP1 identifier in front of the block in PNG and WebP too.
Bytes strip_exif_header(Bytes b) {
  return has_prefix(b, "Exif\0\0", 6) ? b.subspan(6) : b;
}

// Walks the JPEG segments from just past the SOI marker at offset 2. Each segment is FF, a marker
// byte and a 2-byte length that counts itself. The result is the payload of the first APP1 segment
// carrying the Exif identifier, with that 6-byte identifier removed. A stray byte, a bad length,
// the start of scan or the end marker all end the walk with an empty span.
Bytes from_jpeg(Bytes f) {
  size_t pos = 2;
  while (pos + 4 <= f.size()) {
    if (f[pos] != 0xFF) return {};
    uint8_t marker = f[pos + 1];
    // A padding FF moves the walk on by one byte, so the next FF is read as the start of the
    // marker.
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return {};  // image data or end: no EXIF before it
    // TEM and RST0-7 are standalone markers with no length field, so only their two bytes are
    // skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    size_t len = be16(&f[pos + 2]);
    // The length counts its own two bytes, so the payload begins at pos + 4 and is len - 2 long.
    // For example, len 16 gives a 14-byte payload.
    if (len < 2 || pos + 2 + len > f.size()) return {};
    Bytes payload = f.subspan(pos + 4, len - 2);
    if (marker == 0xE1 && has_prefix(payload, "Exif\0\0", 6)) return payload.subspan(6);
    pos += 2 + len;
  }
  return {};
}

// Skips the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
// 4-byte CRC, which is where the 12 comes from. CRCs are not checked, and IEND or a chunk that
// overruns the file stops the search.
Bytes from_png(Bytes f) {
  size_t pos = 8;
  while (pos + 12 <= f.size()) {
    uint64_t len = be32(&f[pos]);
    // The loop condition keeps size - pos - 12 from going negative, and comparing against it
    // avoids overflowing pos + 12 + len.
    if (len > f.size() - pos - 12) return {};
    if (std::memcmp(&f[pos + 4], "eXIf", 4) == 0) {
      return strip_exif_header(f.subspan(pos + 8, static_cast<size_t>(len)));
    }
    if (std::memcmp(&f[pos + 4], "IEND", 4) == 0) return {};
    pos += 12 + static_cast<size_t>(len);
  }
  return {};
}

// find_exif_block has already checked for at least 12 bytes, so the RIFF size at offset 4 can be
// read. The walk ends at the RIFF size plus its 8-byte header when that comes before the file's
// end. For example, with a RIFF size of 100 and a 120-byte file, end is 108 and the last 12 bytes
// are ignored.
Bytes from_webp(Bytes f) {
  size_t end = f.size();
  uint64_t riff = le32(&f[4]);
  if (riff + 8 < end) end = static_cast<size_t>(riff + 8);
  size_t pos = 12;
  while (pos + 8 <= end) {
    uint64_t len = le32(&f[pos + 4]);
    if (len > end - pos - 8) return {};
    if (std::memcmp(&f[pos], "EXIF", 4) == 0) {
      return strip_exif_header(f.subspan(pos + 8, static_cast<size_t>(len)));
    }
    // A chunk with an odd length is followed by one pad byte. For example, len 5 moves pos on by 8
    // + 5 + 1 = 14.
    pos += 8 + static_cast<size_t>(len) + (len & 1);
  }
  return {};
}

// ISO base media file format boxes, for HEIF.
struct Box {
  char type[4];
  Bytes body;
};

// Reads the box at `pos` within `range`; false when it does not fit.
bool read_box(Bytes range, size_t pos, Box& box, size_t& next) {
  // The caller must pass pos <= range.size(). A size of 1 means a 64-bit size follows the type,
  // and a size of 0 means the box runs to the end of the range. A box smaller than its own header,
  // or larger than the rest of the range, is rejected.
  if (range.size() - pos < 8) return false;
  uint64_t size = be32(&range[pos]);
  std::memcpy(box.type, &range[pos + 4], 4);
  size_t header = 8;
  if (size == 1) {
    if (range.size() - pos < 16) return false;
    size = be64(&range[pos + 8]);
    header = 16;
  } else if (size == 0) {
    size = range.size() - pos;
  }
  if (size < header || size > range.size() - pos) return false;
  box.body = range.subspan(pos + header, static_cast<size_t>(size) - header);
  next = pos + static_cast<size_t>(size);
  return true;
}

// Scans sibling boxes at one level and returns the body of the first match. A malformed box ends
// the scan with false, even if a match might come later.
bool find_box(Bytes range, const char* type, Bytes& body) {
  size_t pos = 0;
  Box box;
  while (pos < range.size()) {
    size_t next = 0;
    if (!read_box(range, pos, box, next)) return false;
    if (std::memcmp(box.type, type, 4) == 0) {
      body = box.body;
      return true;
    }
    pos = next;
  }
  return false;
}

// A cursor over big-endian fields that turns every overrun into failure.
class Reader {
 public:
  // Once a read overruns, ok_ stays false and every later read returns 0. Callers can therefore
  // read several fields and check ok() once. A width of 0 reads nothing and returns 0, which
  // covers 'iloc' fields declared with size 0.
  explicit Reader(Bytes b) : b_(b) {}
  bool ok() const { return ok_; }
  uint64_t uint(size_t n) {  // n = 0, 1, 2, 4 or 8 bytes
    if (!ok_ || b_.size() - pos_ < n) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b_[pos_ + i];
    pos_ += n;
    return v;
  }
  void skip(size_t n) {
    if (!ok_ || b_.size() - pos_ < n) {
      ok_ = false;
      return;
    }
    pos_ += n;
  }
  size_t pos() const { return pos_; }

 private:
  Bytes b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The item id of the first 'Exif' item in 'iinf', or 0.
uint64_t exif_item_id(Bytes iinf) {
  // 'iinf' is a full box with an entry count of 2 bytes in version 0 and 4 bytes otherwise. Only
  // 'infe' boxes of version 2 or later carry an item type: version 2 has a 16-bit item id and
  // later versions a 32-bit one. An item whose id is 0 cannot be told apart from finding none.
  Reader r(iinf);
  uint64_t version = r.uint(1);
  r.skip(3);
  r.uint(version == 0 ? 2 : 4);  // entry count: the boxes themselves bound the walk
  if (!r.ok()) return 0;
  size_t pos = r.pos();
  Box box;
  while (pos < iinf.size()) {
    size_t next = 0;
    if (!read_box(iinf, pos, box, next)) return 0;
    if (std::memcmp(box.type, "infe", 4) == 0) {
      Reader e(box.body);
      uint64_t v = e.uint(1);
      e.skip(3);
      if (v >= 2) {
        uint64_t id = e.uint(v == 2 ? 2 : 4);
        e.skip(2);  // protection index
        uint64_t type = e.uint(4);
        if (e.ok() && type == 0x45786966) return id;  // 'Exif'
      }
    }
    pos = next;
  }
  return 0;
}

// The bytes of item `id` as 'iloc' places them (file offsets or the 'idat' box; first extent).
Bytes item_bytes(Bytes file, Bytes meta, Bytes iloc, uint64_t id) {
  // The 16-bit sizes field packs four 4-bit byte widths. For example, 0x4400 means offset 4,
  // length 4, base 0, and index 0. Every entry before the target is parsed in full so the cursor
  // reaches it.
  Reader r(iloc);
  uint64_t version = r.uint(1);
  r.skip(3);
  uint64_t sizes = r.uint(2);
  size_t offset_size = (sizes >> 12) & 15, length_size = (sizes >> 8) & 15;
  size_t base_size = (sizes >> 4) & 15, index_size = version >= 1 ? sizes & 15 : 0;
  // A width other than 0, 4 or 8 makes the whole lookup fail.
  for (size_t s : {offset_size, length_size, base_size, index_size}) {
    if (s != 0 && s != 4 && s != 8) return {};
  }
  uint64_t count = r.uint(version < 2 ? 2 : 4);
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    uint64_t item = r.uint(version < 2 ? 2 : 4);
    // In versions 1 and 2 the construction method is the low 4 bits of a 16-bit field. Version 0
    // always means method 0, file offsets.
    uint64_t method = version >= 1 ? r.uint(2) & 15 : 0;
    r.skip(2);  // data reference index
    uint64_t base = r.uint(base_size);
    uint64_t extents = r.uint(2);
    uint64_t first_offset = 0, first_length = 0;
    for (uint64_t e = 0; e < extents && r.ok(); ++e) {
      r.uint(index_size);
      uint64_t off = r.uint(offset_size), len = r.uint(length_size);
      // Only the first extent is kept, but the later extents are still read so the cursor moves
      // past them.
      if (e == 0) first_offset = off, first_length = len;
    }
    if (!r.ok()) return {};
    // An entry with no extents is passed over, so a later entry with the same id can still match.
    if (item != id || extents == 0) continue;
    Bytes source = file;
    // Method 1 offsets are relative to the body of the 'idat' box inside 'meta'. Any method other
    // than 0 or 1 gives an empty span.
    if (method == 1) {
      if (!find_box(meta, "idat", source)) return {};
    } else if (method != 0) {
      return {};
    }
    // The checks run in this order so that no sum can overflow: base is checked first, then the
    // offset against what remains, so start never passes source.size().
    if (base > source.size() || first_offset > source.size() - base) return {};
    uint64_t start = base + first_offset;
    // A length of 0 means the item runs to the end of its source. For example, a 1000-byte source
    // with base 0 and offset 200 gives 800 bytes.
    uint64_t length = first_length == 0 ? source.size() - start : first_length;
    if (length > source.size() - start) return {};
    return source.subspan(static_cast<size_t>(start), static_cast<size_t>(length));
  }
  return {};
}

// Finds the top-level 'meta' box and skips its 4-byte version and flags. It then finds 'iinf' and
// 'iloc' inside, resolves the Exif item's id and uses it to find the item's bytes.
Bytes from_heif(Bytes f) {
  Bytes meta;
  if (!find_box(f, "meta", meta) || meta.size() < 4) return {};
  meta = meta.subspan(4);  // full box: version and flags
  Bytes iinf, iloc;
  if (!find_box(meta, "iinf", iinf) || !find_box(meta, "iloc", iloc)) return {};
  uint64_t id = exif_item_id(iinf);
  if (id == 0) return {};
  Bytes item = item_bytes(f, meta, iloc, id);
  // The item opens with the offset of the TIFF header past this 4-byte field.
  if (item.size() < 4) return {};
  // For example, a 40-byte item whose first field is 6 gives the 30 bytes from offset 10.
  uint64_t skip = be32(item.data());
  if (skip > item.size() - 4) return {};
  return item.subspan(4 + static_cast<size_t>(skip));
}

// Accepts any data whose first box type is 'ftyp'; the brands are not examined.
bool is_heif(Bytes f) {
  return f.size() >= 12 && std::memcmp(&f[4], "ftyp", 4) == 0;
}

// IFD reading over one block.
struct Field {
  uint32_t type = 0;
  uint64_t count = 0;
  Bytes value;  // count * size(type) bytes
};

// Reads the TIFF header. "II" sets little-endian order before the magic number is read, which is
// why the byte order is decided first. Magic 42 is classic TIFF, with a 32-bit first-IFD offset at
// byte 4. Magic 43 is BigTIFF, which needs the offset width 8 at byte 4 and has a 64-bit first-IFD
// offset at byte 8. Anything else leaves valid() false.
class Ifds {
 public:
  explicit Ifds(Bytes block) : b_(block) {
    if (b_.size() < 8) return;
    if (b_[0] == 'I' && b_[1] == 'I') {
      little_ = true;
    } else if (b_[0] != 'M' || b_[1] != 'M') {
      return;
    }
    uint32_t magic = u16(2);
    if (magic == 42) {
      first_ifd_ = u32(4);
      valid_ = true;
    } else if (magic == 43 && b_.size() >= 16 && u16(4) == 8) {
      big_ = true;
      first_ifd_ = u64(8);
      valid_ = true;
    }
  }

  bool valid() const { return valid_; }
  uint64_t first_ifd() const { return first_ifd_; }
  // Returns the first entry with the tag in the IFD at offset ifd. A classic entry is 12 bytes
  // (tag, type, 4-byte count, 4-byte value) and a BigTIFF entry is 20 bytes with 8-byte count and
  // value. All offsets are relative to the start of the block.
  bool find(uint64_t ifd, uint16_t tag, Field& field) const {
    const size_t count_size = big_ ? 8 : 2, entry_size = big_ ? 20 : 12;
    if (ifd < 8 || ifd > b_.size() || b_.size() - ifd < count_size) return false;
    uint64_t entries = big_ ? u64(ifd) : u16(ifd);
    // For example, a 100-byte classic block with an IFD at 8 has room for (100 - 8 - 2) / 12 = 7
    // entries, so a directory claiming 20 is read as 7.
    uint64_t room = (b_.size() - ifd - count_size) / entry_size;
    if (entries > room) entries = room;  // a directory cut short still yields its whole entries
    for (uint64_t i = 0; i < entries; ++i) {
      size_t e = static_cast<size_t>(ifd + count_size + i * entry_size);
      if (u16(e) != tag) continue;
      field.type = u16(e + 2);
      field.count = big_ ? u64(e + 4) : u32(e + 4);
      uint64_t size = type_size(field.type);
      // Capping count at 2^40 keeps size * count below 2^43, so it cannot overflow. Unknown types
      // have size 0 and fail here.
      if (size == 0 || field.count > (uint64_t{1} << 40)) return false;
      uint64_t total = size * field.count;
      size_t inline_room = big_ ? 8 : 4;
      size_t value_at = e + (big_ ? 12 : 8);
      // A value that fits in the entry's own value field is stored there. For example, a SHORT
      // with count 1 gives total 2, which is at most 4, so it is read inline. Because of the room
      // check, that field always lies inside the block.
      if (total <= inline_room) {
        field.value = b_.subspan(value_at, static_cast<size_t>(total));
        return true;
      }
      uint64_t off = big_ ? u64(value_at) : u32(value_at);
      if (off > b_.size() || total > b_.size() - off) return false;
      field.value = b_.subspan(static_cast<size_t>(off), static_cast<size_t>(total));
      return true;
    }
    return false;
  }
  // First value of an unsigned BYTE, SHORT, LONG (or BigTIFF LONG8) field.
  std::optional<uint64_t> first_unsigned(const Field& f) const {
    if (f.count == 0) return std::nullopt;
    switch (f.type) {
      case 1:
        return f.value[0];
      case 3:
        return read(f.value.data(), 2);
      case 4:
        return read(f.value.data(), 4);
      case 16:
        return read(f.value.data(), 8);
      default:
        return std::nullopt;
    }
  }

 private:
  static uint64_t type_size(uint32_t type) {
    switch (type) {
      case 1:
      case 2:
      case 6:
      case 7:
        return 1;
      case 3:
      case 8:
        return 2;
      case 4:
      case 9:
      case 11:
      case 13:
        return 4;
      case 5:
      case 10:
      case 12:
      case 16:
      case 17:
      case 18:
        return 8;
      default:
        return 0;
    }
  }
  // Assembles n bytes in the block's byte order. For example, the bytes 00 06 give 6 in "MM" order
  // and 0x600 in "II" order.
  uint64_t read(const uint8_t* p, size_t n) const {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{p[little_ ? i : n - 1 - i]} << (8 * i);
    return v;
  }
  // These do not check bounds; callers check the offsets first.
  uint32_t u16(size_t at) const { return static_cast<uint32_t>(read(&b_[at], 2)); }
  uint32_t u32(size_t at) const { return static_cast<uint32_t>(read(&b_[at], 4)); }
  uint64_t u64(size_t at) const { return read(&b_[at], 8); }

  Bytes b_;
  bool little_ = false;
  bool big_ = false;
  bool valid_ = false;
  uint64_t first_ifd_ = 0;
};

}  // namespace

// The format is chosen by leading bytes. A file that starts with "II" or "MM" is taken as TIFF,
// and the file itself is the block. Anything unrecognised gives an empty span.
std::span<const uint8_t> find_exif_block(std::span<const uint8_t> f) {
  if (f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF) return from_jpeg(f);
  if (has_prefix(f, "\x89PNG\r\n\x1A\n", 8)) return from_png(f);
  if (f.size() >= 12 && has_prefix(f, "RIFF", 4) && std::memcmp(&f[8], "WEBP", 4) == 0) {
    return from_webp(f);
  }
  if (has_prefix(f, "II", 2) || has_prefix(f, "MM", 2)) return f;
  if (is_heif(f)) return from_heif(f);
  return {};
}

// An empty or malformed block, a missing tag, a type that is not unsigned, or a value outside 1-8
// all give 1.
uint8_t orientation_of_block(std::span<const uint8_t> block) {
  Ifds ifds(block);
  Field field;
  if (!ifds.valid() || !ifds.find(ifds.first_ifd(), 0x0112, field)) return 1;
  std::optional<uint64_t> v = ifds.first_unsigned(field);
  if (!v || *v < 1 || *v > 8) return 1;
  return static_cast<uint8_t>(*v);
}

// For the Exif directory, the pointer in tag 0x8769 of IFD0 is followed to the sub-directory,
// using the same block-relative offset rule.
std::optional<std::string> ascii_field_of_block(std::span<const uint8_t> block, Directory dir,
                                                uint16_t tag) {
  Ifds ifds(block);
  if (!ifds.valid()) return std::nullopt;
  uint64_t ifd = ifds.first_ifd();
  Field field;
  if (dir == Directory::Exif) {
    if (!ifds.find(ifd, 0x8769, field)) return std::nullopt;
    std::optional<uint64_t> sub = ifds.first_unsigned(field);
    // first_unsigned does not know type 13, so the field is read again as a LONG of the same
    // width.
    if (!sub && field.type == 13 && field.count > 0) {  // IFD type: a LONG by another name
      Field as_long = field;
      as_long.type = 4;
      sub = ifds.first_unsigned(as_long);
    }
    if (!sub) return std::nullopt;
    ifd = *sub;
  }
  // Only ASCII fields (type 2) are accepted. The text is cut at its first NUL, so "AB\0\0" gives
  // "AB"; with no NUL, every byte is kept.
  if (!ifds.find(ifd, tag, field) || field.type != 2) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(field.value.data()), field.value.size());
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<std::string> read_ascii_field(std::span<const uint8_t> file, Directory dir,
                                            uint16_t tag) {
  return ascii_field_of_block(find_exif_block(file), dir, tag);
}

}  // namespace quendry::decode::exif

namespace quendry::decode {

// When no block is found the empty span is invalid as TIFF, so the result is 1.
uint8_t read_exif_orientation(std::span<const uint8_t> bytes) {
  return exif::orientation_of_block(exif::find_exif_block(bytes));
}

}  // namespace quendry::decode
