// stat_file_identity over realpath, stat and an fstat of a read-only descriptor.
#include "crates/core/file_identity.h"

#include <fcntl.h>

#include "crates/platform/file_id.h"
#include "crates/platform/syscalls.h"
#include "crates/platform/utf8.h"

namespace quendry::core {

Result<FileIdentity, OsError> stat_file_identity(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return err(canonical.error());
  auto st = sys::stat(*canonical);
  if (!st) return err(st.error());

  FileIdentity id;
  id.size_bytes = static_cast<uint64_t>(st->st_size);
  id.mtime_ns = mtime_ns_of(*st);
  // Non-blocking so that a FIFO or device under a photo's name cannot hang the caller.
  auto fd = sys::open(*canonical, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd) {
    auto fid = file_id_of_fd(fd->get());
    if (fid) id.file_id = std::move(fid).value();
  }
  id.path = utf8_lossy(*canonical);
  return id;
}

}  // namespace quendry::core
