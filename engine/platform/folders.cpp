// mkdir -p with an exact mode for the folders it creates.
#include "engine/platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"

namespace quendry {

Result<void, OsError> make_folders(const std::string& path, mode_t mode) {
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string prefix = path.substr(0, next);
    pos = next + 1;
    if (prefix.empty() || prefix.back() == '/') continue;  // the root, or a doubled slash
    auto made = sys::mkdirat(AT_FDCWD, prefix, mode);
    if (made) {
      auto fd = sys::open(prefix, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (!fd) return err(fd.error());
      QUENDRY_TRY(sys::fchmod(fd->get(), mode));
      // The new name must reach the disk before anything is put inside: a file made durable in
      // a folder whose own entry is not would vanish with it in a power cut.
      QUENDRY_TRY(sys::fsync_dir(parent_folder(prefix)));
    } else if (made.error().code != EEXIST) {
      return err(made.error());
    }
  }
  auto st = sys::stat(path);
  if (!st) return err(st.error());
  if (!S_ISDIR(st->st_mode)) return err(OsError{ENOTDIR});
  return {};
}

std::string nearest_existing(std::string path) {
  while (!path.empty()) {
    if (sys::stat(path)) return path;
    PathSplit s = split_path(path);
    if (s.folder == path) break;
    path = std::move(s.folder);
  }
  return "/";
}

}  // namespace quendry
