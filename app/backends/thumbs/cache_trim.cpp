// trim_cache_folder over readdir and lstat.
#include "app/backends/thumbs/cache_trim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "app/review/removals.h"
#include "engine/platform/syscalls.h"

namespace quendry::thumbs {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

int64_t mtime_ns_signed(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string name_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

TrimReport trim_or_throw(const std::string& folder) {
  TrimReport report;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return report;
  std::vector<review::CacheFileRecord> files;
  uint64_t total = 0;
  const int dir_fd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Relative to the open folder: one name to look up per entry, not the whole path.
    struct stat st {};
    if (sys::table().fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    review::CacheFileRecord f;
    f.path = folder + "/";
    f.path += name;
    f.size = static_cast<uint64_t>(st.st_size);
    f.last_write = mtime_ns_signed(st);
    total += f.size;
    files.push_back(std::move(f));
  }
  dir.reset();
  report.remaining_bytes = total;
  if (total <= kCacheHighMark) return report;
  for (const review::CacheFileRecord& f : review::cache_file_order(std::move(files))) {
    if (total <= kCacheLowMark) break;
    // Another trim may have deleted it already; that counts as any failed deletion.
    if (!sys::unlinkat(AT_FDCWD, f.path, 0).ok()) continue;
    total -= f.size;
    report.deleted.push_back(name_of(f.path));
  }
  report.remaining_bytes = total;
  return report;
}

}  // namespace

TrimReport trim_cache_folder(const std::string& folder) noexcept {
  try {
    return trim_or_throw(folder);
  } catch (...) {  // out of memory while listing: the next write trims again
    return {};
  }
}

void evict_image_cache(const std::string& folder) noexcept {
  (void)trim_cache_folder(folder);
}

}  // namespace quendry::thumbs
