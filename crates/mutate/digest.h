// SHA-256 of short texts, as lower-case hexadecimal (lock and journal file names).
#pragma once

#include <string>
#include <string_view>

namespace quendry::mutate {

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);

}  // namespace quendry::mutate
