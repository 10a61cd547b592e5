// trim_cache_folder over the system-call table's folder listing and lstat.
#include "app/backends/thumbs/cache_trim.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "app/review/removals.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"

namespace quendry::thumbs {
namespace {

int64_t mtime_ns_signed(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TrimReport trim_or_throw(const std::string& folder) {
  TrimReport report;
  std::vector<review::CacheFileRecord> files;
  uint64_t total = 0;
  {
    auto dir = sys::open(folder, O_RDONLY | O_DIRECTORY);
    if (!dir) return report;
    // The listing takes a descriptor of its own; the folder's stays for the lookups.
    auto listing = sys::openat(dir->get(), ".", O_RDONLY | O_DIRECTORY);
    if (!listing) return report;
    auto entries = sys::read_dir(std::move(listing).value());
    if (!entries) return report;
    for (const sys::DirEntry& e : *entries) {
      // Relative to the open folder: one name to look up per entry, not the whole path.
      struct stat st {};
      if (sys::table().fstatat(dir->get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
      review::CacheFileRecord f;
      f.path = join_path(folder, e.name);
      f.size = static_cast<uint64_t>(st.st_size);
      f.last_write = mtime_ns_signed(st);
      total += f.size;
      files.push_back(std::move(f));
    }
  }
  report.remaining_bytes = total;
  if (total <= kCacheHighMark) return report;
  for (const review::CacheFileRecord& f : review::cache_file_order(std::move(files))) {
    if (total <= kCacheLowMark) break;
    // Another trim may have deleted it already; that counts as any failed deletion.
    if (!sys::unlinkat(AT_FDCWD, f.path, 0).ok()) continue;
    total -= f.size;
    report.deleted.emplace_back(cut_at_last_slash(f.path).name);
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
