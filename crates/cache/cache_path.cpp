// Cache path resolution and the network-storage test.
#include "crates/cache/cache_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "crates/platform/file_id.h"
#include "crates/platform/syscalls.h"
#include "crates/platform/volume.h"

namespace quendry::cache {
namespace {

namespace fs = std::filesystem;

// The target of a symbolic link, or the system error.
Result<std::string, CacheError> read_link(const std::string& path) {
  // readlink neither terminates nor reports truncation, so a result that fills the whole buffer
  // may be cut short. The loop doubles the buffer (256, 512, 1024, …) until the returned length is
  // strictly less than the size, which proves the whole target fit.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return err(CacheError::io(last_os_error().text()));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// True for a last component such as "cache.db". False for "dir/", "." or "..", where appending the
// name to the canonical parent would not name a new file.
bool has_file_name(const fs::path& p) {
  fs::path name = p.filename();
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

// Follows symbolic links by hand with lstat and readlink, up to kMaxSymlinkHops, so a link to a
// database that does not exist yet still yields its target. A relative target is joined to the
// link's own folder: link "a/db" pointing to "x.db" becomes "a/x.db".
Result<std::string, CacheError> resolve_cache_path(const std::string& given) {
  std::string path = given;
  for (int hops = 0;; ++hops) {
    if (hops >= kMaxSymlinkHops)
      return err(CacheError::io("too many symbolic links resolving " + given));
    auto st = sys::lstat(path);
    if (!st || !S_ISLNK(st->st_mode)) break;
    auto link = read_link(path);
    if (!link) return err(std::move(link).error());
    const std::string& target = *link;
    if (!target.empty() && target[0] == '/') {
      path = target;
    } else {
      fs::path parent = fs::path(path).parent_path();
      path = ((parent.empty() ? fs::path(".") : parent) / target).string();
    }
  }

  // When the final path does not exist, only the parent is canonicalized and the file name is
  // appended, because canonical_path fails on a missing file.
  auto st = sys::stat(path);
  if (!st) {
    fs::path p(path);
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    if (!has_file_name(p)) return err(CacheError::io("database path has no file name"));
    auto canon = canonical_path(parent.string());
    if (!canon) return err(CacheError::io(canon.error().text()));
    return (fs::path(*canon) / p.filename()).string();
  }
  // The link count comes from stat(), never from a descriptor of our own (see the header).
  if (st->st_nlink >= 2) {
    // The count is clamped so that one above 32 bits still fits the error, and it is then reported
    // as UINT32_MAX.
    uint64_t links = st->st_nlink;
    return err(CacheError::hard_linked(
        path, links > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(links)));
  }
  auto canon = canonical_path(path);
  if (!canon) return err(CacheError::io(canon.error().text()));
  return std::move(canon).value();
}

// Walks up to the nearest ancestor that stat accepts, since the database may not exist yet. It
// falls back to "." once the root or an empty parent is reached. The result is true only for a
// network volume, and the caller decides what to refuse.
Result<bool, CacheError> refuse_network_storage(const std::string& path) {
  fs::path p(path);
  while (!sys::stat(p.string())) {
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) {
      p = ".";
      break;
    }
    p = parent;
  }
  auto info = classify_volume(p.string());
  if (!info) return err(CacheError::io(info.error().text()));
  return info->kind == VolumeKind::Network;
}

}  // namespace quendry::cache
