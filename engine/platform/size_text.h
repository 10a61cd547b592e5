// A byte count as a person reads it, the one form every text of the program shows sizes in.
#pragma once

#include <cstdint>
#include <string>

namespace quendry {

// "{} B" below 1024, else one decimal and KB, MB, GB or TB: 1023 is "1023 B", 1536 "1.5 KB".
std::string format_size(uint64_t bytes);
// The same, appended to `out`.
void append_size(std::string& out, uint64_t bytes);

}  // namespace quendry
