// Helpers of the library commands that tests pin down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quendry::commands {

// "lib-" followed by the 64-bit FNV-1a hash of the root's bytes in 16 lower-case hex digits.
std::string library_id(std::string_view root);

// Whole seconds since 1970 now; 0 when the clock reads earlier.
std::int64_t unix_seconds_now();

inline bool is_demo_root(std::string_view root) {
  return root.starts_with("mock://");
}

}  // namespace quendry::commands
