// The mount table as GLib reads it, for the question whether the desktops built on GLib (GNOME,
// Xfce, Cinnamon, MATE) list a volume's trash: their Trash (gvfs) lists the trash folders at the
// mount point of each mount GLib does not call system-internal and whose options lack
// x-gvfs-notrash. GLib's own answer is asked, so that a newer GLib's list of system places is
// followed as the desktop follows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendry {

// One mount as GLib reports it.
struct DesktopMount {
  std::string mount_path;        // its mount point, as GLib reads it (escapes decoded)
  std::string root;              // the folder of its file system it shows ("/": its own top)
  bool system_internal = false;  // g_unix_mount_is_system_internal
  // Its options carry x-gvfs-notrash; where GLib knows no options of the mount, those of its
  // fstab line, as gvfs reads them.
  bool no_trash = false;
  bool operator==(const DesktopMount&) const = default;
};

// GLib's mounts now, in the mount table's order (a mount stacked on another comes after it).
// Empty when GLib reads no mount table.
std::vector<DesktopMount> desktop_mounts();

// GLib's mounts, read at the first question and kept for the rest of one chain of questions (a plan
// over many folders), which then costs one reading of the mount table, not one per folder. A mount
// made or gone meanwhile is seen by the next chain.
class DesktopMountsOnce {
 public:
  const std::vector<DesktopMount>& get() {
    if (!mounts_) mounts_ = desktop_mounts();
    return *mounts_;
  }

 private:
  std::optional<std::vector<DesktopMount>> mounts_;
};

}  // namespace quendry
