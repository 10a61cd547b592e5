// SHA-256 of a byte string.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quendry::review {

std::array<uint8_t, 32> sha256(std::string_view bytes);

}  // namespace quendry::review
