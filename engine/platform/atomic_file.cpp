// Atomic replacement of a file through a temporary beside it.
#include "engine/platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"

namespace quendry {
namespace {

// Names are unique within the process by the counter and across processes by the pid; a name
// left by a dead process with a reused pid is skipped by O_EXCL.
constexpr int kNameAttempts = 100;

std::string temp_name_for(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

Result<void, AtomicWriteError> write_file_atomically(const std::string& path,
                                                     std::string_view bytes,
                                                     const AtomicWriteOptions& options) {
  std::string temp;
  Result<UniqueFd, OsError> fd = err(OsError{EEXIST});
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp = temp_name_for(path);
    fd = sys::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, options.mode);
    if (fd || fd.error().code != EEXIST) break;
  }
  if (!fd) return err(AtomicWriteError{AtomicWriteStep::Create, fd.error()});

  auto fail = [&](AtomicWriteStep step, const OsError& e) -> Result<void, AtomicWriteError> {
    fd->reset();
    (void)sys::unlinkat(AT_FDCWD, temp, 0);
    return err(AtomicWriteError{step, e});
  };
  if (auto w = sys::write_all(fd->get(), bytes.data(), bytes.size()); !w)
    return fail(AtomicWriteStep::Write, w.error());
  if (options.file_sync == Sync::Yes) {
    if (auto s = sys::fsync(fd->get()); !s) return fail(AtomicWriteStep::FileSync, s.error());
  }
  fd->reset();
  if (auto r = sys::renameat2(AT_FDCWD, temp, AT_FDCWD, path, 0); !r)
    return fail(AtomicWriteStep::Rename, r.error());
  if (options.folder_sync == Sync::Yes) {
    if (auto s = sys::fsync_dir(parent_folder(path)); !s)
      return err(AtomicWriteError{AtomicWriteStep::FolderSync, s.error()});
  }
  return {};
}

}  // namespace quendry
