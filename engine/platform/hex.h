// Lower-case hexadecimal text of bytes, two digits per byte, high nibble first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quendry {

// Appends the digits of every byte to `out` (the byte 10 gives "0a").
void hex_lower(std::span<const uint8_t> bytes, std::string& out);

std::string hex_lower(const uint8_t* bytes, size_t size);

}  // namespace quendry
