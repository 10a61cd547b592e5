// Lower-case hexadecimal text of bytes, two digits per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quendry::review {

std::string hex_lower(const uint8_t* bytes, size_t size);

}  // namespace quendry::review
