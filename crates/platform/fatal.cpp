// The fatal-error helper: one line on standard error, then abort.
#include "crates/platform/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quendry {

void fatal(std::string_view message, std::source_location where) {
  std::fprintf(stderr, "fatal: %.*s (%s:%u)\n", static_cast<int>(message.size()), message.data(),
               where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace quendry
