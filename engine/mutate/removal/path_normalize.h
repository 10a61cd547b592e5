// The text under which the journal records a file's path.
#pragma once

#include <string>

namespace quendry::mutate {

// The canonical path (links followed) when the path resolves; otherwise the path normalised
// lexically ("." dropped, ".." removing the last kept name, never the root). Bytes that are not
// valid UTF-8 become U+FFFD. The same file thus gets the same text however the plan spells it.
std::string normalize_path_lexically(const std::string& path);

}  // namespace quendry::mutate
