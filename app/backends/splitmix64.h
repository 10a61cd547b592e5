// SplitMix64: the small, fast 64-bit generator used wherever content must be reproducible from a
// seed (the demo library, benchmark fixtures).
#pragma once

#include <cstdint>

namespace quendry {

// Every call to next() is one draw: the state advances by the golden-ratio increment and the
// mixed value is returned. The sequence depends only on the starting state.
struct SplitMix64 {
  uint64_t state = 0;

  constexpr uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

}  // namespace quendry
