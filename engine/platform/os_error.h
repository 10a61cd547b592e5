// The one place that turns an errno value into the system's text for messages.
#pragma once

#include <string>

namespace quendry {

// "<the system's text for code> (os error <code>)", the form every message embeds.
std::string os_error_text(int code);

// What a failure means for the person, where a message says more than the system's text.
enum class OsErrorKind {
  NoSpace,  // the disk, or this user's quota on it, has no room left (ENOSPC, EDQUOT)
  Other,
};

// The one place that decides which errno values mean what.
OsErrorKind os_error_kind(int code);

// A system call's failure: the errno value, with the text form above.
struct OsError {
  int code = 0;
  std::string text() const { return os_error_text(code); }
  OsErrorKind kind() const { return os_error_kind(code); }
  // The volume had no room for what was written: no free block, or none left to this user.
  bool out_of_room() const { return kind() == OsErrorKind::NoSpace; }
  bool operator==(const OsError&) const = default;
};

// The errno of the calling thread as an OsError.
OsError last_os_error();

}  // namespace quendry
