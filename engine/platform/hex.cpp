// Lower-case hexadecimal text of bytes.
#include "engine/platform/hex.h"

namespace quendry {

// The byte 0xa7 gives kDigits[0xa7 >> 4] = 'a', then kDigits[0xa7 & 0x0f] = '7'; both indexes stay
// within 0 to 15, and text already in `out` is kept.
void hex_lower(std::span<const uint8_t> bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
}

std::string hex_lower(const uint8_t* bytes, size_t size) {
  std::string out;
  hex_lower(std::span<const uint8_t>(bytes, size), out);
  return out;
}

}  // namespace quendry
