// UTF-8 checks and lossy conversion: file names are bytes on Linux, text everywhere else.
#pragma once

#include <string>
#include <string_view>

namespace quendry {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD (one per maximal bad subpart).
std::string utf8_lossy(std::string_view bytes);

}  // namespace quendry
