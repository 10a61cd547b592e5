// 128-bit integers for exact intermediate time and size arithmetic.
#pragma once

#include <cstdint>
#include <limits>

namespace quendry::review {

// __extension__ keeps -Wpedantic quiet about the compiler's built-in 128-bit type.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// a + b, or the largest value when the sum does not fit.
inline uint64_t add_saturating(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace quendry::review
