// Folder texts and path components of member paths and role targets, compared byte for byte.
// Only '/' separates components: '\' is an ordinary character of a Linux file name, so
// "a\b.jpg" is one name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendry::review {

// The text rule for a demo member's folder: what lies before the last '/'; empty when that
// separator is the first character; the whole text when there is none.
std::string_view folder_text_of(std::string_view path);

// The folder of a real library member as it is resolved on disk: cut at the last '/', and a
// file directly under "/" lives in "/".
std::string_view posix_folder_of(std::string_view path);

// The position of the last '/' in a path text, or npos when it has none. The names the review
// shows and matches (parent folders, file names) are cut there: a '\\' is part of a name.
inline size_t last_separator(std::string_view path) {
  return path.rfind('/');
}

// Component-wise containment: `outer` contains `inner` when its components are a prefix of
// inner's (a folder contains itself; "/a/b" does not contain "/a/bc"). A leading '/' is a
// component of its own, so absolute and relative texts never contain each other.
bool path_contains(std::string_view outer, std::string_view inner);

// Component-wise equality (repeated and trailing separators do not count).
bool path_equal(std::string_view a, std::string_view b);

// The number of components.
size_t path_depth(std::string_view path);

}  // namespace quendry::review
