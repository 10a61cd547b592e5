// The trust walk of a private folder, one component at a time from "/".
#include "engine/platform/trusted_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <vector>

#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"

namespace quendry {
namespace {

UntrustedFolder refuse(std::string path, std::string reason) {
  return UntrustedFolder{std::move(path), std::move(reason)};
}

// Checks what the descriptor of one component is, through that descriptor alone.
std::string inspect(int fd, uid_t euid, bool last) {
  // The stat comes from the descriptor the walk opened, so the checks apply to the very directory
  // that was opened rather than to whatever the name points at now.
  auto st = sys::fstat(fd);
  if (!st) return "cannot be inspected through its own handle";
  if (!S_ISDIR(st->st_mode)) return "is a symbolic link or mount point";
  return component_refusal(st->st_uid, st->st_gid, st->st_mode, euid, last);
}

}  // namespace

// Ownership is checked first: any owner other than the effective user or root is refused whatever
// the mode, so uid 1001 under euid 1000 fails even on mode 0700.
std::string component_refusal(uid_t owner, gid_t group, mode_t mode, uid_t euid, bool last) {
  if (owner != euid && owner != 0)
    return fmt::format(
        "is owned by a principal outside the trusted set (current user, root): uid {} — "
        "the owner can rewrite its permissions at will",
        owner);
  mode_t bad = 0;
  if (last) {
    // The folder itself tolerates no group or other write at all: mode 0775 leaves mask 020 and is
    // refused, whatever its group or sticky bit.
    bad = mode & (S_IWGRP | S_IWOTH);
  } else if ((mode & S_ISVTX) == 0) {
    // In a sticky folder only an entry's owner may rename or delete it, so a world-writable
    // /tmp cannot have our folder replaced from under us.
    bad = mode & S_IWOTH;
    // An ancestor without the sticky bit may be group-writable only when its group is root: 0775
    // with gid 100 leaves mask 020, with gid 0 it leaves 0.
    if (group != 0) bad |= mode & S_IWGRP;
  }
  if (bad != 0)
    return fmt::format(
        "grants replace/delete/take-ownership rights (mask 0{:o}) to a principal outside the "
        "trusted set — the component can be replaced",
        static_cast<unsigned>(bad));
  return {};
}

std::string volume_refusal(const VolumeInfo& volume) {
  if (volume.kind == VolumeKind::Fixed || volume.kind == VolumeKind::RamDisk) return {};
  return fmt::format(
      "volume {}: is a volume of kind {}, not a fixed local one — a lock or journal on "
      "removable or network storage cannot arbitrate anything",
      volume.mount_point, volume_kind_name(volume.kind));
}

Result<void, UntrustedFolder> validate_trusted_dir(const std::string& path) {
  if (path.empty() || path[0] != '/') return err(refuse(path, "path is not absolute"));
  std::vector<std::string> components = path_components(path);
  // Each name is opened literally, relative to the previous one, so the path must already be
  // canonical.
  for (const std::string& c : components) {
    if (c == ".") return err(refuse(path, "path component CurDir is not resolved"));
    if (c == "..") return err(refuse(path, "path component ParentDir is not resolved"));
  }
  // The volume is classified by name, following links, before the descriptor walk begins.
  auto volume = classify_volume(path);
  if (!volume)
    return err(
        refuse(path, fmt::format("its volume cannot be classified ({})", volume.error().text())));
  if (std::string why = volume_refusal(*volume); !why.empty()) return err(refuse(path, why));

  const uid_t euid = ::geteuid();
  // The display path grows with the walk so a refusal names the prefix that failed, such as
  // "/var/lib" when lib is refused.
  std::string display = "/";
  auto dir = sys::open("/", O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (!dir)
    return err(refuse(display, fmt::format("cannot be opened as a real directory relative to its "
                                           "parent ({}) — a symbolic link or mount point here "
                                           "fails "
                                           "exactly this way",
                                           dir.error().text())));
  // The root counts as the folder itself only when there are no components to walk.
  if (std::string why = inspect(dir->get(), euid, components.empty()); !why.empty())
    return err(refuse(display, why));
  // parent always holds the descriptor of the last component that passed; each next name is opened
  // relative to it, never re-resolved from the root.
  UniqueFd parent = std::move(dir).value();
  for (size_t i = 0; i < components.size(); ++i) {
    // Skips the separator right after the root, so "/" plus "var" gives "/var", not "//var".
    if (display.size() > 1) display += '/';
    display += components[i];
    // O_NOFOLLOW with O_DIRECTORY refuses a symbolic link at this very component, so a link
    // planted after the path was resolved cannot redirect the walk.
    auto next = sys::openat(parent.get(), components[i], O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (!next)
      return err(refuse(display, fmt::format("cannot be opened as a real directory relative to "
                                             "its parent ({}) — a symbolic link or mount point "
                                             "here fails "
                                             "exactly this way",
                                             next.error().text())));
    if (std::string why = inspect(next->get(), euid, i + 1 == components.size()); !why.empty())
      return err(refuse(display, why));
    // Move-assigning closes the previous parent's descriptor before taking the new one.
    parent = std::move(next).value();
  }
  return {};
}

}  // namespace quendry
