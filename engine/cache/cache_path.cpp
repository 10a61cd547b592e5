// Cache path resolution and the network-storage test.
#include "engine/cache/cache_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/platform/file_id.h"
#include "engine/platform/os_error.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume.h"

namespace quendry::cache {
namespace {

// A path that ends in a slash, ".", or ".." names a folder, never a database file.
bool has_file_name(const std::string& path) {
  if (path.empty() || path.back() == '/') return false;
  std::string name = split_path(path).name;
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

Result<std::string, CacheError> resolve_cache_path(const std::string& given) {
  std::string path = given;
  for (int hops = 0;; ++hops) {
    if (hops >= kMaxSymlinkHops)
      return err(CacheError::io("too many symbolic links resolving " + given));
    auto st = sys::lstat(path);
    if (!st || !S_ISLNK(st->st_mode)) break;
    auto link = sys::readlink(path);
    if (!link) return err(CacheError::io(link.error().text()));
    const std::string& target = *link;
    if (!target.empty() && target[0] == '/') {
      path = target;
    } else {
      path = join_path(parent_folder(path), target);
    }
  }

  auto st = sys::stat(path);
  if (!st) {
    if (!has_file_name(path)) return err(CacheError::io("database path has no file name"));
    PathSplit split = split_path(path);
    auto canon = canonical_path(split.folder);
    if (!canon) return err(CacheError::io(canon.error().text()));
    return join_path(*canon, split.name);
  }
  // A directory has two or more links by nature; it is refused as what it is, not as a
  // hard-linked file.
  if (S_ISDIR(st->st_mode)) return err(CacheError::io(os_error_text(EISDIR)));
  // The link count comes from stat(), never from a descriptor of our own (see the header).
  if (st->st_nlink >= 2) {
    uint64_t links = st->st_nlink;
    return err(CacheError::hard_linked(
        path, links > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(links)));
  }
  auto canon = canonical_path(path);
  if (!canon) return err(CacheError::io(canon.error().text()));
  return std::move(canon).value();
}

Result<bool, CacheError> refuse_network_storage(const std::string& path) {
  std::string p = path.empty() ? "." : path;
  while (!sys::stat(p)) {
    std::string parent = parent_folder(p);
    if (parent == p) break;
    p = std::move(parent);
  }
  auto info = classify_volume(p);
  if (!info) return err(CacheError::io(info.error().text()));
  return info->kind == VolumeKind::Network;
}

}  // namespace quendry::cache
