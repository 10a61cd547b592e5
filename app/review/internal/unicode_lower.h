// Full Unicode lower-case mapping of a UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace quendry::review {

// The full lower-case mapping (e.g. "İ" becomes "i̇"). File names are bytes on Linux: a text
// that is not valid UTF-8 is lower-cased in its ASCII letters only and otherwise kept as is.
std::string unicode_lower(std::string_view text);

}  // namespace quendry::review
