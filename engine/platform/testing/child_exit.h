// Test support: how a child process ended, together with what it wrote on standard error, so
// that a failed check of its exit code shows the child's own account (a sanitizer's report, a
// fatal error) in the test's failure message.
#pragma once

#include <ostream>
#include <string>

namespace quendry::testing {

struct ChildExit {
  int code = -1;    // the exit status when it exited, else -1
  int signal = 0;   // the signal that ended it, else 0
  std::string err;  // everything it wrote on standard error

  friend bool operator==(const ChildExit& e, int code) { return e.code == code; }

  // gtest prints a value through this when a comparison of it fails.
  friend std::ostream& operator<<(std::ostream& os, const ChildExit& e) {
    if (e.signal != 0)
      os << "killed by signal " << e.signal;
    else
      os << e.code;
    if (e.err.empty()) return os << " (nothing on standard error)";
    os << "\n--- the child's standard error ---\n" << e.err;
    if (e.err.back() != '\n') os << '\n';
    return os << "--- end of the child's standard error ---";
  }
};

}  // namespace quendry::testing
