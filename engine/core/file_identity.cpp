// stat_file_identity over realpath and stat, and its one-lstat form for listed files.
#include "engine/core/file_identity.h"

#include <fcntl.h>

#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::core {

namespace {

FileIdentity identity_of(const std::string& canonical, const struct stat& st) {
  FileIdentity id;
  id.size_bytes = static_cast<uint64_t>(st.st_size);
  id.mtime_ns = mtime_ns_of(st);
  // The inode comes with the same stat, and the volume's identity is worked out once per device:
  // opening the file to ask again would only cost three system calls per file on every rescan.
  // A volume that cannot be reached this time leaves the id out rather than store one that names
  // only the device. On a volume without a lasting name the id is of this mount alone: what is
  // kept under it (cache rows, dismissals, thumbnails) is never matched on another mount.
  id.file_id = mounted_file_id_text(st, AT_FDCWD, canonical.c_str());
  id.path = utf8_lossy(canonical);
  return id;
}

}  // namespace

Result<FileIdentity, OsError> stat_file_identity(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return err(canonical.error());
  auto st = sys::stat(*canonical);
  if (!st) return err(st.error());
  return identity_of(*canonical, *st);
}

Result<FileIdentity, OsError> stat_listed_file_identity(const std::string& path,
                                                        const std::string& canonical_if_regular) {
  if (canonical_if_regular.empty()) return stat_file_identity(path);
  // A regular file is no link, so lstat and stat agree on it; the error of a failed lstat is
  // not taken, since resolving `path` may fail at another component with another error.
  auto st = sys::lstat(canonical_if_regular);
  if (!st || !S_ISREG(st->st_mode)) return stat_file_identity(path);
  return identity_of(canonical_if_regular, *st);
}

}  // namespace quendry::core
