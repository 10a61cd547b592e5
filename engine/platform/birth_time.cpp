// Birth times through statx.
#include "engine/platform/birth_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/platform/syscalls.h"

namespace quendry {

std::optional<int64_t> birth_ns_of(int dirfd, const std::string& path, ino_t ino) {
  const int flags = AT_SYMLINK_NOFOLLOW | (path.empty() ? AT_EMPTY_PATH : 0);
  auto sx = sys::statx(dirfd, path, flags, STATX_BTIME | STATX_INO);
  if (!sx) return std::nullopt;
  const unsigned want = STATX_BTIME | STATX_INO;
  if ((sx->stx_mask & want) != want || sx->stx_ino != ino) return std::nullopt;
  // A birth before 1970 is no time a kernel clock gives a new inode: told as unknown.
  constexpr int64_t kMaxSec = INT64_MAX / 1000000000LL;
  if (sx->stx_btime.tv_sec < 0 || sx->stx_btime.tv_sec >= kMaxSec) return std::nullopt;
  return static_cast<int64_t>(sx->stx_btime.tv_sec) * 1000000000LL +
         static_cast<int64_t>(sx->stx_btime.tv_nsec);
}

}  // namespace quendry
