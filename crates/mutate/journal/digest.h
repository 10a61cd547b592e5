// SHA-256 of short texts, as lower-case hexadecimal (lock and journal file names), and the
// hexadecimal form every digest here is written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendry::mutate {

// Two lower-case hex digits a byte.
std::string hex_lower(const unsigned char* bytes, size_t n);

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);

}  // namespace quendry::mutate
