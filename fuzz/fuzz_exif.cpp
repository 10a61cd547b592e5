// libFuzzer target: the EXIF reader, over whole files (container walkers) and raw blocks.
// links: quendry_decode
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/decode/decode.h"
#include "engine/decode/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quendry::decode;
  const std::span<const uint8_t> bytes(data, size);
  const uint8_t o = read_exif_orientation(bytes);
  if (o < 1 || o > 8) __builtin_trap();
  (void)exif::read_ascii_field(bytes, exif::Directory::Exif, exif::kTagDateTimeOriginal);
  if (exif::orientation_of_block(bytes) > 8) __builtin_trap();
  (void)exif::ascii_field_of_block(bytes, exif::Directory::Primary, exif::kTagDateTime);
  (void)exif::ascii_field_of_block(bytes, exif::Directory::Exif, exif::kTagDateTimeDigitized);
  return 0;
}
