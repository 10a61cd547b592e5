// Lower-case hexadecimal text of bytes.
#include "app/review/hex.h"

namespace quendry::review {

std::string hex_lower(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // Each byte becomes two digits, high nibble first, so the byte 0xA7 gives "a7" and the output
    // is always twice the input length.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace quendry::review
