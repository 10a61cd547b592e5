// The body every codec's fuzz target runs: the format's decoder through the public decode path,
// whole-image and streaming, trapping on an empty success or on the two paths disagreeing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crates/decode/codec.h"
#include "crates/decode/decode.h"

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
  return 0;
}

}  // namespace quendry::fuzz
