// GLib's reading of the mount table (gio-unix), as gvfs's trash reads it, and the process's copy
// of it beside the kernel's.
#include "engine/platform/desktop_mounts.h"

#include <gio/gunixmounts.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/platform/syscalls.h"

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

// What libmount's utab (the options mount(8) keeps for the mounts it made) was when it was
// looked at: it is rewritten whole, so a new inode or time tells a change. Absent is a state too.
struct UtabStamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  off_t size = 0;
  bool operator==(const UtabStamp&) const = default;
};

UtabStamp utab_stamp() {
  const char* named = std::getenv("LIBMOUNT_UTAB");
  auto st = sys::stat(named != nullptr && named[0] != '\0' ? named : "/run/mount/utab");
  if (!st) return {};
  return UtabStamp{true, st->st_dev, st->st_ino,
                   static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec,
                   st->st_size};
}

// The copy of the table, kept while nothing it was read from changed.
class DesktopMountCache {
 public:
  std::shared_ptr<const DesktopMountTable> get() {
    std::lock_guard lock(mutex_);
    // Looked at before the tables are read: a change during the reading leaves a stamp older
    // than what was read, and the next question reads again.
    const UtabStamp utab = utab_stamp();
    if (table_ && utab == utab_ && table_->kernel->generation() == mount_table_generation())
      return table_;
    // GLib's reading and the kernel's must describe one table: read both again when the table
    // changed in between. A table that never stops changing is kept as last read, said to be
    // two tables.
    for (int attempt = 1;; ++attempt) {
      std::shared_ptr<const MountTable> kernel = mount_table_now();
      std::vector<DesktopMount> glib = desktop_mounts();
      const bool one_table = mount_table_generation() == kernel->generation();
      if (one_table || attempt == kMaxAttempts) {
        table_ = std::make_shared<const DesktopMountTable>(
            DesktopMountTable{std::move(kernel), std::move(glib), one_table});
        utab_ = utab;
        return table_;
      }
    }
  }

 private:
  static constexpr int kMaxAttempts = 8;
  std::mutex mutex_;  // guards every member below; taken before the mount table's own
  std::shared_ptr<const DesktopMountTable> table_;
  UtabStamp utab_;
};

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

std::shared_ptr<const DesktopMountTable> desktop_mount_table() {
  // Never destroyed: threads may outlive exit.
  static DesktopMountCache* cache = new DesktopMountCache();
  return cache->get();
}

}  // namespace quendry
