// The mount table as GLib reads it, for the question whether the desktops built on GLib (GNOME,
// Xfce, Cinnamon, MATE) list a volume's trash: their Trash (gvfs) lists the trash folders at the
// mount point of each mount GLib does not call system-internal and whose options lack
// x-gvfs-notrash. GLib's own answer is asked, so that a newer GLib's list of system places is
// followed as the desktop follows it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/mount_table.h"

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

// The mount table as the GLib desktops' Trash meets it: GLib's reading of its lines (where gvfs
// looks for trashes) and the kernel's (ids, parents, file systems: what each path shows), both
// read while the table did not change.
struct DesktopMountTable {
  std::shared_ptr<const MountTable> kernel;  // never null
  std::vector<DesktopMount> glib;
  // Both were read while the table stood still; false when it kept changing under every reading,
  // so that the two may describe different tables.
  bool one_table = true;
};

// The table as it stands: the one read earlier while neither the mount table nor the mount
// options mount(8) keeps beside it (libmount's utab, where x-gvfs-notrash given to mount(8) is
// kept) changed since, else read now. Safe from any thread.
std::shared_ptr<const DesktopMountTable> desktop_mount_table();

// The table taken at the first question and kept for the rest of one chain of questions (a plan
// over many folders), so that every folder of the chain is answered from one table. A mount made
// or gone meanwhile is seen by the next chain.
class DesktopMountsOnce {
 public:
  const DesktopMountTable& get() {
    if (!table_) table_ = desktop_mount_table();
    return *table_;
  }

 private:
  std::shared_ptr<const DesktopMountTable> table_;
};

}  // namespace quendry
