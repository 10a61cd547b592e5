// The EXIF reader finds the block in every container and reads orientation and text fields
// only from well-formed, in-bounds fields.
#include "engine/decode/exif.h"

#include <gtest/gtest.h>

#include "engine/decode/decode.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::decode {
namespace {

using testing::Bytes;
using testing::ExifEntry;

// Serialises a 16-bit value in the requested byte order: 6 becomes 06 00 when little-endian and 00
// 06 when big-endian.
Bytes u16(bool le, uint16_t v) {
  return le ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)};
}

// Tag 0x0112 is read from TIFF types 1 (BYTE), 3 (SHORT) and 4 (LONG) only. ASCII, signed short
// and unknown types, zero values, and values outside 1 to 8 all fall back to 1, and only the first
// of several values is used.
TEST(ExifTest, OrientationFieldTypesAndValues) {
  struct Case {
    const char* what;
    ExifEntry entry;
    bool le;
    uint8_t expected;
  } cases[] = {
      {"short 6 little-endian", {0x0112, 3, 1, u16(true, 6)}, true, 6},
      {"short 8 big-endian", {0x0112, 3, 1, u16(false, 8)}, false, 8},
      {"byte 3", {0x0112, 1, 1, {3}}, true, 3},
      {"long 5", {0x0112, 4, 1, {5, 0, 0, 0}}, true, 5},
      {"short 0", {0x0112, 3, 1, u16(true, 0)}, true, 1},
      {"short 9", {0x0112, 3, 1, u16(true, 9)}, true, 1},
      {"short 65535", {0x0112, 3, 1, u16(true, 65535)}, true, 1},
      {"short with no values", {0x0112, 3, 0, {}}, true, 1},
      {"ascii \"6\"", {0x0112, 2, 2, {'6', 0}}, true, 1},
      {"signed short 6", {0x0112, 8, 1, u16(true, 6)}, true, 1},
      {"first of two shorts", {0x0112, 3, 2, {7, 0, 2, 0}}, true, 7},
      {"unknown type", {0x0112, 99, 1, u16(true, 6)}, true, 1},
  };
  for (const auto& c : cases) {
    Bytes block = testing::exif_block(c.le, {c.entry});
    EXPECT_EQ(exif::orientation_of_block(block), c.expected) << c.what;
  }
}

// The intact block must read 6, so each damaged variant falls back to 1 because of its damage.
TEST(ExifTest, BrokenBlocksReadAsOrientationOne) {
  Bytes good = testing::exif_block(true, {testing::orientation_short(true, 6)});
  ASSERT_EQ(exif::orientation_of_block(good), 6);
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"empty", {}},
      {"bad byte order", Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}},
      {"bad magic", Bytes{'I', 'I', 41, 0, 8, 0, 0, 0, 0, 0}},
      {"IFD offset past the end", Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}},
      {"cut inside the entry", Bytes(good.begin(), good.begin() + 14)},
  };
  for (const auto& c : cases) EXPECT_EQ(exif::orientation_of_block(c.block), 1) << c.what;
  // A value stored out of line whose offset points outside the block.
  Bytes far = testing::exif_block(true, {{0x0112, 3, 3, {6, 0, 6, 0, 6, 0}}});
  // The field sits past the 8-byte header, the 2-byte entry count, and the entry's tag, type and
  // count. Three shorts take 6 bytes, more than the 4 that fit inline, so this field is an offset;
  // setting its low byte to 0xF0 points at least 240 bytes in, beyond this short block.
  far[8 + 2 + 8] = 0xF0;  // the offset field of the only entry
  EXPECT_EQ(exif::orientation_of_block(far), 1);
  // A count so large that its byte size overflows 32 bits.
  Bytes huge = testing::exif_block(true, {{0x0112, 3, 1, u16(true, 6)}});
  // The count field starts 4 bytes into the entry. Setting its first and last bytes to 0xFF turns
  // count 1 into 0xFF0000FF, and times 2 bytes per SHORT that no longer fits in 32 bits.
  huge[8 + 2 + 4] = 0xFF, huge[8 + 2 + 7] = 0xFF;
  EXPECT_EQ(exif::orientation_of_block(huge), 1);
}

// Text fields are looked up only in the directory asked for: DateTime (0x0132) in IFD0 and the
// capture times in the Exif sub-IFD, in both byte orders.
TEST(ExifTest, CaptureTimeFromTheExifDirectory) {
  for (bool le : {true, false}) {
    Bytes block = testing::exif_block(
        le,
        {testing::orientation_short(le, 3), testing::ascii_entry(0x0132, "2020:01:01 00:00:00")},
        {testing::ascii_entry(exif::kTagDateTimeOriginal, "2019:07:14 12:34:56"),
         testing::ascii_entry(exif::kTagDateTimeDigitized, "2019:07:14 12:35:00")});
    EXPECT_EQ(exif::orientation_of_block(block), 3);
    EXPECT_EQ(exif::ascii_field_of_block(block, exif::Directory::Exif, exif::kTagDateTimeOriginal),
              "2019:07:14 12:34:56");
    EXPECT_EQ(exif::ascii_field_of_block(block, exif::Directory::Exif, exif::kTagDateTimeDigitized),
              "2019:07:14 12:35:00");
    EXPECT_EQ(exif::ascii_field_of_block(block, exif::Directory::Primary, exif::kTagDateTime),
              "2020:01:01 00:00:00");
    // The capture time is not an IFD0 field, and orientation is not text.
    EXPECT_EQ(
        exif::ascii_field_of_block(block, exif::Directory::Primary, exif::kTagDateTimeOriginal),
        std::nullopt);
    EXPECT_EQ(exif::ascii_field_of_block(block, exif::Directory::Primary, 0x0112), std::nullopt);
  }
  Bytes no_sub = testing::exif_block(true, {testing::orientation_short(true, 1)});
  // With no Exif sub-IFD, asking that directory finds nothing instead of falling back to IFD0.
  EXPECT_EQ(exif::ascii_field_of_block(no_sub, exif::Directory::Exif, exif::kTagDateTimeOriginal),
            std::nullopt);
}

// Appends an ISO-BMFF box: a 32-bit big-endian size that includes the 8-byte header, then the
// 4-character type, then the body.
void append_box(Bytes& out, const char* type, const Bytes& body) {
  const auto size = static_cast<uint32_t>(body.size() + 8);
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(size >> s));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
}

// A minimal HEIF: ftyp, then meta with iinf (one 'Exif' item, id 7) and iloc pointing at an
// 'mdat' payload (construction method 0) or at 'idat' inside meta (method 1).
Bytes heif_with_exif(const Bytes& tiff, bool in_idat) {
  // The first 4 bytes are a big-endian offset of 6, skipping the "Exif\0\0" that follows, to reach
  // the TIFF header.
  Bytes item = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};  // offset 6 to the TIFF header
  item.insert(item.end(), tiff.begin(), tiff.end());
  Bytes ftyp = {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  // Version 2 item info: no flags, item ID 7, protection index 0, item type "Exif".
  Bytes infe = {2, 0, 0, 0, 0, 7, 0, 0, 'E', 'x', 'i', 'f'};
  Bytes iinf = {0, 0, 0, 0, 0, 1};
  append_box(iinf, "infe", infe);
  auto build = [&](uint32_t offset) {
    // Version 1 iloc layout: 0x44 gives 4-byte offsets and lengths, and 0x00 gives no base offset
    // or index. Then come one item, ID 7, the construction method, data reference 0 and one
    // extent, whose offset and length follow.
    Bytes iloc = {1, 0, 0, 0, 0x44, 0x00, 0, 1, 0, 7, 0, uint8_t(in_idat ? 1 : 0), 0, 0, 0, 1};
    for (uint32_t v : {offset, static_cast<uint32_t>(item.size())}) {
      for (int s = 24; s >= 0; s -= 8) iloc.push_back(uint8_t(v >> s));
    }
    // meta is a full box, so its body starts with 4 bytes of version and flags.
    Bytes meta = {0, 0, 0, 0};
    append_box(meta, "hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0});
    append_box(meta, "iinf", iinf);
    append_box(meta, "iloc", iloc);
    // Only construction method 1 gets an idat, and the extent offset 0 then counts from the start
    // of idat's data.
    if (in_idat) append_box(meta, "idat", item);
    Bytes file;
    append_box(file, "ftyp", ftyp);
    append_box(file, "meta", meta);
    return file;
  };
  if (in_idat) return build(0);
  // A first pass with offset 0 measures the file. The offset field has a fixed width, so the
  // rebuilt file has the same size, and size + 8 is where the mdat body begins after its own
  // header.
  Bytes file = build(0);
  const auto offset = static_cast<uint32_t>(file.size() + 8);
  file = build(offset);
  append_box(file, "mdat", item);
  return file;
}

// Every container must lead to the same orientation 6, including a WebP EXIF chunk that keeps the
// "Exif\0\0" prefix, and a TIFF whose own IFD0 carries the tag.
TEST(ExifTest, EveryContainerYieldsItsBlock) {
  Bytes block = testing::exif_block(false, {testing::orientation_short(false, 6)});
  Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
  prefixed.insert(prefixed.end(), block.begin(), block.end());
  testing::Rgba img = testing::solid(8, 8, 10, 20, 30);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"jpeg app1", testing::encode_jpeg(img, {.exif = block})},
      {"png eXIf", testing::encode_png(img, {.exif = block})},
      {"webp EXIF", testing::encode_webp(img, {.exif = block})},
      {"webp EXIF with Exif header", testing::encode_webp(img, {.exif = prefixed})},
      {"tiff ifd0", testing::encode_tiff(img, {.orientation = 6})},
      {"heif item in mdat", heif_with_exif(block, false)},
      {"heif item in idat", heif_with_exif(block, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_exif_orientation(c.file), 6) << c.what;
}

TEST(ExifTest, OrientationOutsideExifIsIgnoredAndAbsentIsOne) {
  testing::Rgba img = testing::solid(8, 8, 10, 20, 30);
  EXPECT_EQ(read_exif_orientation(testing::encode_jpeg(img)), 1);
  EXPECT_EQ(read_exif_orientation(testing::encode_png(img)), 1);
  EXPECT_EQ(read_exif_orientation(testing::encode_bmp24(img)), 1);
  EXPECT_EQ(read_exif_orientation({}), 1);
  // An APP1 that is not EXIF (XMP) before the EXIF one is skipped.
  Bytes jpeg = testing::encode_jpeg(
      img, {.exif = testing::exif_block(true, {testing::orientation_short(true, 4)})});
  Bytes xmp = {0xFF, 0xE1, 0x00, 0x0A, 'h', 't', 't', 'p', ':', '/', '/', 0};
  // Inserted right after the 2-byte SOI, so this segment comes before the EXIF APP1 and has to be
  // skipped.
  jpeg.insert(jpeg.begin() + 2, xmp.begin(), xmp.end());
  EXPECT_EQ(read_exif_orientation(jpeg), 4);
}

}  // namespace
}  // namespace quendry::decode
