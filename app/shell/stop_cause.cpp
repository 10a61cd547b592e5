// Looking for a full disk behind a page process that ended.
#include "app/shell/internal/stop_cause.h"

#include <fmt/format.h>

#include <cerrno>

#include "app/shell/internal/page_stopped_texts.h"
#include "engine/platform/path_components.h"
#include "engine/platform/size_text.h"
#include "engine/platform/syscalls.h"

namespace quendry::shell {
namespace {

// Walks up the folder's parents while the path is missing (ENOENT or ENOTDIR), so a folder not yet
// created reports the space of its nearest existing ancestor. Any other error, or a path with no
// distinct parent, gives no value. f_bavail counts the blocks free to unprivileged users.
std::optional<std::uint64_t> available_bytes(std::string folder) {
  for (;;) {
    auto vfs = sys::statvfs(folder);
    if (vfs) return static_cast<std::uint64_t>(vfs->f_bavail) * vfs->f_frsize;
    if (vfs.error().code != ENOENT && vfs.error().code != ENOTDIR) return std::nullopt;
    std::string parent = parent_folder(folder);
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = std::move(parent);
  }
}

}  // namespace

// The first folder in list order below kNearlyFullBytes is the cause; folders whose space is
// unknown never count.
std::optional<StopCause> likely_stop_cause(const std::vector<FolderSpace>& folders) {
  for (const FolderSpace& f : folders) {
    if (f.available_bytes && *f.available_bytes < kNearlyFullBytes)
      return StopCause{f.folder, *f.available_bytes};
  }
  return std::nullopt;
}

std::vector<FolderSpace> measure_folders(const std::vector<std::string>& folders) {
  std::vector<FolderSpace> out;
  out.reserve(folders.size());
  for (const std::string& folder : folders) out.push_back({folder, available_bytes(folder)});
  return out;
}

std::string stop_cause_text(const StopCause& cause) {
  // Exactly zero bytes picks the full-disk text, which names only the folder. Any other amount
  // below the limit gives the nearly-full text with the size.
  if (cause.available_bytes == 0) return fmt::format(fmt::runtime(kDiskFull), cause.folder);
  return fmt::format(fmt::runtime(kDiskNearlyFull), cause.folder,
                     format_size(cause.available_bytes));
}

}  // namespace quendry::shell
