// errno to message text and to the kinds messages tell apart.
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

OsErrorKind os_error_kind(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return OsErrorKind::NoSpace;
    default:
      return OsErrorKind::Other;
  }
}

OsError last_os_error() {
  return OsError{errno};
}

}  // namespace quendry
