// Folder texts and path components of member paths and role targets, compared byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendry::review {

// How a path text splits into components. A real library lives on Linux, where '\' is an
// ordinary file-name character; the demo library's paths are pure texts split at both.
enum class PathSyntax { Posix, Text };

// The text rule for a member's folder: what lies before the last '/' or '\'; empty when that
// separator is the first character; the whole text when there is none.
std::string_view folder_text_of(std::string_view path);

// The folder of a real library member as it is resolved on disk: cut at the last '/' only,
// and a file directly under "/" lives in "/".
std::string_view posix_folder_of(std::string_view path);

// Component-wise containment: `outer` contains `inner` when its components are a prefix of
// inner's (a folder contains itself; "/a/b" does not contain "/a/bc"). A leading separator is a
// component of its own, so absolute and relative texts never contain each other.
bool path_contains(std::string_view outer, std::string_view inner, PathSyntax syntax);

// Component-wise equality (repeated and trailing separators do not count).
bool path_equal(std::string_view a, std::string_view b, PathSyntax syntax);

// The number of components.
size_t path_depth(std::string_view path, PathSyntax syntax);

}  // namespace quendry::review
