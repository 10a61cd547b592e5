// File id text, canonical paths and modification times.
#include "engine/platform/file_id.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/platform/syscalls.h"

namespace quendry {

std::string file_id_text(const struct stat& st) {
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

Result<std::string, OsError> file_id_of_fd(int fd) {
  auto st = sys::fstat(fd);
  if (!st) return err(st.error());
  return file_id_text(*st);
}

Result<std::string, OsError> canonical_path(const std::string& path) {
  return sys::realpath(path);
}

Result<std::string, OsError> path_of_fd(int fd) {
  return sys::readlink("/proc/self/fd/" + std::to_string(fd));
}

int64_t mtime_ns_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  // Seconds beyond what 64-bit nanoseconds can hold saturate rather than wrap.
  constexpr int64_t kMaxSec = INT64_MAX / 1000000000LL;
  if (st.st_mtim.tv_sec >= kMaxSec) return INT64_MAX;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL +
         static_cast<int64_t>(st.st_mtim.tv_nsec);
}

}  // namespace quendry
