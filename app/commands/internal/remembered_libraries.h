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

// The list when there is no file yet: the two demo libraries, never opened.
std::vector<RememberedLibrary> default_remembered_libraries();

// The file's libraries, or none when the text is not a valid file: a JSON array whose elements
// are objects with "root" (string) and "last_opened_unix" (integer) in any order, other keys
// skipped, or two-element arrays [root, last_opened_unix]. A repeated or missing key, a wrong
// type, anything but white space after the array or an empty text invalidates the whole file.
std::optional<std::vector<RememberedLibrary>> parse_remembered_libraries(std::string_view text);

// The file's text: two-space indentation, one key per line, "root" before "last_opened_unix",
// no newline after the closing bracket; an empty list is "[]".
std::string serialize_remembered_libraries(const std::vector<RememberedLibrary>& libraries);

// What the picker says once when the file was there but not valid: where the old file was kept,
// or the file and why it could not be moved aside.
inline constexpr std::string_view kRememberedFileKeptAside =
    "Quendry couldn't read its list of remembered libraries: the file that holds it is damaged. "
    "The old file was kept as {}, and the list starts empty.";
inline constexpr std::string_view kRememberedFileLeftInPlace =
    "Quendry couldn't read its list of remembered libraries: the file {} is damaged, and it could "
    "not be moved aside ({}). It is left as it is, and the libraries you open are remembered only "
    "until Quendry closes.";
// The same when something is at the file's name but cannot be read (no permission, a folder):
// {path}, {the system's reason}, then where it was kept, or why it could not be moved aside. It
// says "it", not "the file": what is there may be a folder.
inline constexpr std::string_view kRememberedPathUnreadableKeptAside =
    "Quendry couldn't read its list of remembered libraries: {} could not be read ({}). It was "
    "kept as {}, and the list starts empty.";
inline constexpr std::string_view kRememberedPathUnreadableLeftInPlace =
    "Quendry couldn't read its list of remembered libraries: {} could not be read ({}), and it "
    "could not be moved aside ({}). It is left as it is, and the libraries you open are "
    "remembered only until Quendry closes.";

// What construction loads.
struct RememberedLoad {
  std::vector<RememberedLibrary> libraries;
  // Set when something was at the file's name but could not be used: what the picker says once.
  std::optional<std::string> notice;
  // What was there could not be moved aside: a save would write over it, so none is made.
  bool save_blocked = false;
};

// What construction loads from `path`: the defaults when nothing is at that name, else the file's
// elements in file order. Anything else at that name holds the libraries the person opened even
// when it cannot be used: a file that is not valid, one that cannot be opened or read (no
// permission, a folder in its place). It gives the empty list and is moved aside ("<name>.
// unreadable-<unix time>") before any save can write over it, with the notice that says where it
// went; where it cannot be moved, saves are blocked for the run.
RememberedLoad load_remembered_libraries(const std::string& path);

// Replaces the file's content through a temporary beside it, synced before and after the
// rename, so that a crash or a full disk leaves the old list in place. Answers whether the
// new list is in place; callers ignore failures.
bool save_remembered_libraries_file(const std::string& path,
                                    const std::vector<RememberedLibrary>& libraries);

// Moves `root` to the front with `now` as its time, dropping every entry with the same bytes.
void remember_library(std::vector<RememberedLibrary>& libraries, const std::string& root,
                      std::int64_t now);

}  // namespace quendry::commands
