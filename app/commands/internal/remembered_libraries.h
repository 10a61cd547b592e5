// The remembered-libraries file: the libraries the user selected, most recent first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/library_records.h"

namespace quendry::commands {

inline constexpr std::string_view kRememberedFileName = "remembered-libraries.json";

// The list when the file cannot be read at all: the two demo libraries, never opened.
std::vector<RememberedLibrary> default_remembered_libraries();

// The file's libraries, or none when the text is not a valid file: a JSON array whose elements
// are objects with "root" (string) and "last_opened_unix" (integer) in any order, other keys
// skipped, or two-element arrays [root, last_opened_unix]. A repeated or missing key, a wrong
// type, anything but white space after the array or an empty text invalidates the whole file.
std::optional<std::vector<RememberedLibrary>> parse_remembered_libraries(std::string_view text);

// The file's text: two-space indentation, one key per line, "root" before "last_opened_unix",
// no newline after the closing bracket; an empty list is "[]".
std::string serialize_remembered_libraries(const std::vector<RememberedLibrary>& libraries);

// What construction loads from `path`: the defaults when it cannot be read, the empty list when
// it is not a valid file, else its elements in file order.
std::vector<RememberedLibrary> load_remembered_libraries(const std::string& path);

// Replaces the file's content through a temporary beside it, synced before and after the
// rename, so that a crash or a full disk leaves the old list in place. Answers whether the
// new list is in place; callers ignore failures.
bool save_remembered_libraries_file(const std::string& path,
                                    const std::vector<RememberedLibrary>& libraries);

// Moves `root` to the front with `now` as its time, dropping every entry with the same bytes.
void remember_library(std::vector<RememberedLibrary>& libraries, const std::string& root,
                      std::int64_t now);

}  // namespace quendry::commands
