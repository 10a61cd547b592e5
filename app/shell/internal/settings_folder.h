// Where the application keeps its settings and the web view its data and cache.
#pragma once

#include <string>

#include "engine/platform/result.h"

namespace quendry::shell {

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; joined with the identifier. The error
// text says why no folder could be named.
Result<std::string, std::string> settings_folder_path();
// $XDG_CACHE_HOME when it is absolute, else ~/.cache; joined with the identifier.
Result<std::string, std::string> cache_folder_path();

}  // namespace quendry::shell
