// libFuzzer target: the bmp decoder through the public decode path, whole-image and streaming.
// links: quendry_decode
#include <cstddef>
#include <cstdint>

#include "fuzz/codec_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quendry::decode::Format* format = quendry::decode::find_format("bmp");
  return quendry::fuzz::fuzz_codec(*format, data, size);
}
