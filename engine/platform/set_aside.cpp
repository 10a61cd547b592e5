// Moving an unreadable file aside under a name of its own.
#include "engine/platform/set_aside.h"

#include <fcntl.h>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "engine/platform/syscalls.h"

namespace quendry {

Result<std::string, std::string> move_aside_unreadable(const std::string& path) {
  // A clock before the epoch, or a failed time() answering -1, counts as 0, so the name never
  // holds a minus sign.
  const auto now = static_cast<long long>(std::max<std::time_t>(std::time(nullptr), 0));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string aside = path + ".unreadable-" + std::to_string(now);
    if (attempt > 0) aside += "-" + std::to_string(attempt);
    // RENAME_NOREPLACE answers EEXIST instead of overwriting, so a taken name only moves on to the
    // next suffix; any other failure ends the attempt with the system's text.
    auto moved = sys::renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE);
    if (moved) return aside;
    if (moved.error().code != EEXIST) return err(moved.error().text());
  }
  return err(std::string("no free name to move it aside"));
}

}  // namespace quendry
