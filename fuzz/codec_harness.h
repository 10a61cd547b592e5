// The body every codec's fuzz target runs: the format's decoder through the public decode path,
// whole-image and streaming, trapping on an empty success or on the two paths disagreeing; then
// the thumbnail's decode, reduced where the codec can (JPEG), which must write the size it
// announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"

namespace quendry::fuzz {

inline int fuzz_codec(const decode::Format& format, const uint8_t* data, size_t size) {
  using namespace quendry::decode;
  const std::span<const uint8_t> bytes(data, size);
  auto full = decode_full_with(format, bytes);
  if (full.ok() && full->image.empty()) __builtin_trap();
  // The canonical path streams rows where the codec can; it must agree on success.
  if (format.sniff(bytes)) {
    auto canon = canonicalize(bytes, Orientation::Apply);
    if (canon.ok() != full.ok()) __builtin_trap();
  }
  auto prepared = prepare_decode_with(format, bytes);
  if (prepared.ok()) {
    PreparedDecode& p = prepared.value();
    // A thumbnail's long side of 512 and a short side of 1: as far as the codec may reduce.
    const uint32_t box = 512;
    const uint32_t min_w = p.info.width >= p.info.height ? box : 1;
    const uint32_t min_h = p.info.height > p.info.width ? box : 1;
    reduce_prepared(p, min_w, min_h);
    if (p.output.width == 0 || p.output.width > p.info.width || p.output.height == 0 ||
        p.output.height > p.info.height) {
      __builtin_trap();
    }
    // Unreduced, this is the whole-image decode above once more.
    if (p.output.width != p.info.width || p.output.height != p.info.height) {
      RgbaImage out = RgbaImage::allocate(p.output.width, p.output.height);
      if (!out.empty()) (void)decode_prepared(p, out);
    }
  }
  return 0;
}

}  // namespace quendry::fuzz
