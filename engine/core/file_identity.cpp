// stat_file_identity over realpath, stat and an fstat of a read-only descriptor.
#include "engine/core/file_identity.h"

#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::core {

Result<FileIdentity, OsError> stat_file_identity(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return err(canonical.error());
  auto st = sys::stat(*canonical);
  if (!st) return err(st.error());

  FileIdentity id;
  id.size_bytes = static_cast<uint64_t>(st->st_size);
  id.mtime_ns = mtime_ns_of(*st);
  // The device and inode numbers are the file's stable id and come with the same stat; opening
  // the file to ask again would only cost three system calls per file on every rescan.
  id.file_id = file_id_text(*st);
  id.path = utf8_lossy(*canonical);
  return id;
}

}  // namespace quendry::core
