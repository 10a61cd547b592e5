// Non-blocking, regular-file-only opens for reading.
#include "engine/mutate/internal/regular_file.h"

#include <fcntl.h>

#include <cerrno>

#include "engine/platform/syscalls.h"

namespace quendry::mutate {

ReadError ReadError::not_regular(mode_t mode) {
  const char* kind = "a special file";
  if (S_ISDIR(mode))
    kind = "a directory";
  else if (S_ISFIFO(mode))
    kind = "a FIFO";
  else if (S_ISSOCK(mode))
    kind = "a socket";
  else if (S_ISCHR(mode))
    kind = "a character device";
  else if (S_ISBLK(mode))
    kind = "a block device";
  else if (S_ISLNK(mode))
    kind = "a symbolic link";
  return ReadError{OsError{}, std::string("it is ") + kind + ", not a regular file"};
}

ReadError ReadError::link_not_followed() {
  return ReadError{OsError{ELOOP},
                   "refusing to open a symbolic link or mount point without following links"};
}

Result<RegularFile, ReadError> open_regular_file(const std::string& path, LastComponent last) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  if (last == LastComponent::no_follow) flags |= O_NOFOLLOW;
  auto fd = sys::open(path, flags);
  if (!fd) {
    // O_NOFOLLOW answers ELOOP for a link at the end, but ELOOP can also mean a loop among the
    // folders on the way; only the former is the link refusal.
    if (fd.error().code == ELOOP && last == LastComponent::no_follow) {
      auto lst = sys::lstat(path);
      if (lst && S_ISLNK(lst->st_mode)) return err(ReadError::link_not_followed());
    }
    return err(ReadError::system(fd.error()));
  }
  auto st = sys::fstat(fd->get());
  if (!st) return err(ReadError::system(st.error()));
  if (!S_ISREG(st->st_mode)) return err(ReadError::not_regular(st->st_mode));
  return RegularFile{std::move(*fd), *st};
}

}  // namespace quendry::mutate
