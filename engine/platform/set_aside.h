// Keeping a file the program could not understand: it is moved aside within its folder, under a
// name no other file has, so that the next save at its name cannot overwrite the person's bytes.
#pragma once

#include <string>

#include "engine/platform/result.h"

namespace quendry {

// Renames `path` to "<path>.unreadable-<unix time>" (with "-<n>" added while that name is taken),
// never replacing a file. Answers the new path, or the system's text of why it could not be moved.
Result<std::string, std::string> move_aside_unreadable(const std::string& path);

}  // namespace quendry
