// errno to message text.
#include "engine/platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace quendry {

std::string os_error_text(int code) {
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

bool OsError::out_of_room() const {
  // A quota used up reads to the person as a full disk: the cure is the same, room made on it.
  return code == ENOSPC || code == EDQUOT;
}

OsError last_os_error() {
  return OsError{errno};
}

}  // namespace quendry
