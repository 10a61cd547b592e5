// libFuzzer target: the bmp decoder through the public decode path, whole-image and streaming.
// links: quendry_decode
#include <cstddef>
#include <cstdint>
#include <span>

#include "crates/pipeline/decode/codec.h"
#include "crates/pipeline/decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quendry::decode;
  static const Format* format = find_format("bmp");
  const std::span<const uint8_t> bytes(data, size);
  auto full = decode_full_with(*format, bytes);
  if (full.ok() && full->image.empty()) __builtin_trap();
  // The canonical path streams rows where the codec can; it must agree on success.
  if (format->sniff(bytes)) {
    auto canon = canonicalize(bytes, Orientation::Apply);
    if (canon.ok() != full.ok()) __builtin_trap();
  }
  return 0;
}
