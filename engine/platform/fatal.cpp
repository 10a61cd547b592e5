// The fatal-error helper: one line on standard error, then abort.
#include "engine/platform/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quendry {

void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace quendry
