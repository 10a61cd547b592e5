// A path as its names between slashes, compared without touching the file system.
#pragma once

#include <string>
#include <vector>

namespace quendry {

// The names between slashes: empty names (repeated, leading or trailing slashes) are dropped;
// "." and ".." stay as they stand.
std::vector<std::string> path_components(const std::string& path);

// Whether `path` names `root` or something below it, name by name ("/a/bc" is not below "/a/b").
// Only the names count: whether either is absolute is the caller's concern.
bool path_at_or_below(const std::string& path, const std::string& root);

}  // namespace quendry
