// SHA-256 of bytes in memory: the digest, and its 64 lower-case hex digits (file names, keys).
// Files are hashed as they are read by engine/mutate/verify/sha256_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quendry {

std::array<uint8_t, 32> sha256(std::string_view bytes);

std::string sha256_hex(std::string_view bytes);

}  // namespace quendry
