// A path as its names between slashes, compared without touching the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quendry {

// The names between slashes: empty names (repeated, leading or trailing slashes) are dropped;
// "." and ".." stay as they stand.
std::vector<std::string> path_components(const std::string& path);

// Whether `path` names `root` or something below it, name by name ("/a/bc" is not below "/a/b").
// Only the names count: whether either is absolute is the caller's concern.
bool path_at_or_below(const std::string& path, const std::string& root);

// A path cut at its last slash, trailing slashes ignored: "/a/b/" is {"/a", "b"}, "/b" is
// {"/", "b"}, "b" is {".", "b"} and "/" is {"/", ""}.
struct PathSplit {
  std::string folder;
  std::string name;
};
PathSplit split_path(std::string_view path);

// split_path(path).folder: the folder a path's last name lives in.
std::string parent_folder(std::string_view path);

// A path cut at its last slash exactly as written, for callers that must see a trailing slash
// (an empty name) rather than skip it: "/a/b/" is {"/a/b", ""}, "/a/b" is {"/a", "b"}, "/b" and
// "/" are {"/", "b"} and {"/", ""}, and a path without a slash is {"", path}. Both parts view
// `path`; a backslash is an ordinary character.
struct PathCut {
  std::string_view folder;
  std::string_view name;
};
PathCut cut_at_last_slash(std::string_view path);

// `folder` + "/" + `name` without doubling a slash that ends `folder`.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace quendry
