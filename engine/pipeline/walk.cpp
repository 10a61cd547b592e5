// The library walk.
#include "engine/pipeline/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trash.h"
#include "engine/platform/utf8.h"

namespace quendry::pipeline {
namespace {

constexpr std::array<std::string_view, 8> kExtensions = {"jpg",  "jpeg", "png", "gif",
                                                         "webp", "bmp",  "tif", "tiff"};

enum class EntryKind { Folder, File, Other };

EntryKind classify(const std::string& path, unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_REG:
      return EntryKind::File;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::Other;  // links, FIFOs, sockets, devices
  }
  // Some file systems leave the type out of the listing: ask without following links.
  auto st = sys::lstat(path);
  if (!st.ok()) return EntryKind::Other;
  if (S_ISDIR(st->st_mode)) return EntryKind::Folder;
  if (S_ISREG(st->st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// The trash holds what earlier runs removed. When a library is the top folder of a volume (or
// contains the home trash) the trash sits inside it; walking it would offer the removed photos
// again as duplicates of the ones kept.
bool is_volume_trash_name(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view kPrefix = ".Trash-";
  if (name.substr(0, kPrefix.size()) != kPrefix || name.size() == kPrefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

struct Listing {
  std::vector<std::string> folders;  // names
  std::vector<std::string> files;    // names
};

// A root is the user's own choice and may be reached through a link; a subfolder never is. The
// home trash is recognised by the folder's resolved path when it is known (`canonical`), so a
// library given through a link still skips it.
Listing list_folder(const std::string& folder, const std::string& canonical, bool is_root,
                    const std::string& home_trash) {
  Listing out;
  int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | (is_root ? 0 : O_NOFOLLOW);
  auto fd = sys::open(folder, flags);
  if (!fd.ok()) return out;
  auto entries = sys::read_dir(std::move(fd).value());
  if (!entries.ok()) return out;
  for (sys::DirEntry& e : *entries) {
    std::string& name = e.name;
    std::string path = join_path(folder, name);
    switch (classify(path, e.type)) {
      case EntryKind::Folder:
        if (is_volume_trash_name(name)) break;
        if (!home_trash.empty() &&
            (canonical.empty() ? path : join_path(canonical, name)) == home_trash)
          break;
        out.folders.push_back(std::move(name));
        break;
      case EntryKind::File:
        out.files.push_back(std::move(name));
        break;
      case EntryKind::Other:
        break;
    }
  }
  // std::string compares bytes as unsigned char: byte order of the names, and so of the paths,
  // which all share the folder's prefix.
  std::sort(out.folders.begin(), out.folders.end());
  std::sort(out.files.begin(), out.files.end());
  return out;
}

}  // namespace

bool admitted_extension(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = file_name.substr(dot + 1);
  if (ext.empty() || ext.size() > 4 || !is_valid_utf8(ext)) return false;
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

WalkEnd walk_library(const std::vector<std::string>& roots, const CancelToken& cancel,
                     const CandidateVisitor& visit) {
  struct Pending {
    std::string path;
    std::string canonical;  // empty when unknown
    bool is_root;
  };
  std::vector<Pending> stack;
  for (const auto& r : roots) stack.push_back({r, {}, true});
  auto home_trash = canonical_path(home_trash_path());
  const std::string home_trash_text = home_trash.ok() ? *home_trash : std::string();
  std::string file_path, file_canonical;
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    if (cancel_requested(cancel)) return WalkEnd::Cancelled;
    // Only a root can be or pass through a link: a subfolder is listed as a folder, never a
    // link, so its canonical path is its parent's and its name. One realpath per root thus
    // stands for one per file.
    if (folder.is_root) {
      auto resolved = canonical_path(folder.path);
      if (resolved.ok()) folder.canonical = std::move(resolved).value();
    }
    const bool canonical_known = !folder.canonical.empty();
    Listing listing = list_folder(folder.path, folder.canonical, folder.is_root, home_trash_text);
    for (auto it = listing.folders.rbegin(); it != listing.folders.rend(); ++it)
      stack.push_back({join_path(folder.path, *it),
                       canonical_known ? join_path(folder.canonical, *it) : std::string(), false});
    for (const auto& name : listing.files) {
      if (cancel_requested(cancel)) return WalkEnd::Cancelled;
      if (!admitted_extension(name)) continue;
      file_path = join_path(folder.path, name);
      if (canonical_known) {
        file_canonical = join_path(folder.canonical, name);
      } else {
        file_canonical.clear();
      }
      if (!visit(WalkedFile{file_path, file_canonical})) return WalkEnd::Stopped;
    }
  }
  return WalkEnd::Finished;
}

}  // namespace quendry::pipeline
