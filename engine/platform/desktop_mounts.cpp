// GLib's reading of the mount table (gio-unix), as gvfs's trash reads it.
#include "engine/platform/desktop_mounts.h"

#include <gio/gunixmounts.h>

#include <cstring>
#include <memory>

namespace quendry {
namespace {

struct MountListFree {
  void operator()(GList* list) const {
    g_list_free_full(
        list, [](gpointer entry) { g_unix_mount_free(static_cast<GUnixMountEntry*>(entry)); });
  }
};
using MountList = std::unique_ptr<GList, MountListFree>;

struct MountPointFree {
  void operator()(GUnixMountPoint* point) const { g_unix_mount_point_free(point); }
};
using FstabLine = std::unique_ptr<GUnixMountPoint, MountPointFree>;

// As gvfs decides it: the mount's own options, or where GLib knows none, those of the fstab line
// of its mount point. A substring, as gvfs looks for it.
bool says_no_trash(GUnixMountEntry* entry) {
  const char* options = g_unix_mount_get_options(entry);
  FstabLine fstab;
  if (options == nullptr) {
    fstab.reset(g_unix_mount_point_at(g_unix_mount_get_mount_path(entry), nullptr));
    if (fstab) options = g_unix_mount_point_get_options(fstab.get());
  }
  return options != nullptr && std::strstr(options, "x-gvfs-notrash") != nullptr;
}

}  // namespace

std::vector<DesktopMount> desktop_mounts() {
  std::vector<DesktopMount> out;
  const MountList mounts(g_unix_mounts_get(nullptr));
  for (GList* at = mounts.get(); at != nullptr; at = at->next) {
    auto* entry = static_cast<GUnixMountEntry*>(at->data);
    const char* path = g_unix_mount_get_mount_path(entry);
    const char* root = g_unix_mount_get_root_path(entry);
    if (path == nullptr) continue;
    out.push_back({path, root != nullptr ? root : "", g_unix_mount_is_system_internal(entry) != 0,
                   says_no_trash(entry)});
  }
  return out;
}

}  // namespace quendry
