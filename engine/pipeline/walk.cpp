// The library walk.
#include "engine/pipeline/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>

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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder waiting to be listed. A subfolder is opened by the resolved path its parent's listing
// gives it, never through a link at its own name; a root by its path, links and all, since it is
// the user's own choice.
struct Pending {
  std::string path;       // the root as given, then the names walked
  std::string canonical;  // the resolved path it should have; empty when unknown
  bool is_root = false;
  // The folder whose listing showed it (for a subfolder): a folder reached through a link put in
  // a parent's place since has another parent.
  dev_t parent_dev = 0;
  ino_t parent_ino = 0;
};

// A folder's path with every link resolved, or none when it is not to be walked. `here` is the
// open folder's fstat.
std::optional<std::string> locate_folder(int fd, const Result<struct stat, OsError>& here,
                                         const Pending& folder) {
  // The kernel's name for the descriptor is the folder's resolved path: one call per folder, and
  // it sees a link in any component, which comparing the folder with what the expected path
  // leads to would not (both would go through the link).
  auto named = path_of_fd(fd);
  if (named.ok() && !folder.canonical.empty() && *named == folder.canonical)
    return folder.canonical;
  if (!here.ok()) return std::string();
  auto leads_here = [&](const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    auto st = sys::stat(path);
    return st.ok() && same_file(*st, *here);
  };
  if (named.ok()) {
    if (!folder.is_root) {
      // Moved, or reached through a link put in a parent's place: still the child of the folder
      // that was listed, or a folder of another tree, which the walk does not enter.
      auto parent = sys::statx(fd, "..", AT_SYMLINK_NOFOLLOW, STATX_INO);
      if (!parent.ok() || parent->stx_ino != folder.parent_ino ||
          makedev(parent->stx_dev_major, parent->stx_dev_minor) != folder.parent_dev)
        return std::nullopt;
    }
    return leads_here(*named) ? std::move(named).value() : std::string();
  }
  // No /proc: the expected path, or the walked one resolved, once it leads to this folder.
  if (leads_here(folder.canonical)) return folder.canonical;
  auto resolved = canonical_path(folder.path);
  if (resolved.ok() && leads_here(*resolved)) return std::move(resolved).value();
  return std::string();
}

struct ListedFolder {
  Listing listing;
  std::string canonical;  // empty when unknown: each file is then resolved on its own
  dev_t dev = 0;          // the listed folder's own
  ino_t ino = 0;
  std::optional<OsError> unreadable;  // the folder is there but could not be opened or listed
};

// A folder that vanished (or was replaced by a file or a link) since its parent was listed was
// not missed: it is no longer there to be read.
bool no_longer_there(const OsError& e) {
  return e.code == ENOENT || e.code == ENOTDIR || e.code == ELOOP;
}

// The home trash is recognised by the folder's resolved path when it is known, so a library
// given through a link still skips it.
ListedFolder list_folder(const Pending& folder, const std::string& home_trash) {
  ListedFolder out;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;
  auto fd = folder.is_root ? sys::open(folder.path, kFlags)
                           : sys::open(folder.canonical.empty() ? folder.path : folder.canonical,
                                       kFlags | O_NOFOLLOW);
  if (!fd.ok()) {
    if (!no_longer_there(fd.error())) out.unreadable = fd.error();
    return out;
  }
  // The identity the subfolders check their parent against is that of the descriptor listed:
  // the path may lead elsewhere by the time the listing ends (a link put in the folder's place).
  const auto here = sys::fstat(fd->get());
  auto located = locate_folder(fd->get(), here, folder);
  if (!located) return out;
  out.canonical = std::move(*located);
  auto entries = sys::read_dir(std::move(fd).value());
  if (!entries.ok()) {
    if (!no_longer_there(entries.error())) out.unreadable = entries.error();
    return out;
  }
  const std::string& base = out.canonical.empty() ? folder.path : out.canonical;
  for (sys::DirEntry& e : *entries) {
    std::string& name = e.name;
    switch (classify(join_path(base, name), e.type)) {
      case EntryKind::Folder:
        if (is_volume_trash_name(name)) break;
        if (!home_trash.empty() && join_path(base, name) == home_trash) break;
        out.listing.folders.push_back(std::move(name));
        break;
      case EntryKind::File:
        out.listing.files.push_back(std::move(name));
        break;
      case EntryKind::Other:
        break;
    }
  }
  // std::string compares bytes as unsigned char: byte order of the names, and so of the paths,
  // which all share the folder's prefix.
  std::sort(out.listing.folders.begin(), out.listing.folders.end());
  std::sort(out.listing.files.begin(), out.listing.files.end());
  if (here.ok()) out.dev = here->st_dev, out.ino = here->st_ino;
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
                     const CandidateVisitor& visit, const UnreadableFolderVisitor& unreadable) {
  std::vector<Pending> stack;
  for (const auto& r : roots) stack.push_back({r, {}, true, 0, 0});
  auto home_trash = canonical_path(home_trash_path());
  const std::string home_trash_text = home_trash.ok() ? *home_trash : std::string();
  std::string file_path, file_canonical;
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    if (cancel_requested(cancel)) return WalkEnd::Cancelled;
    // A subfolder is listed as a folder, never a link, so its resolved path is its parent's and
    // its name: checked once when it is opened, and so once per folder rather than per file.
    ListedFolder listed = list_folder(folder, home_trash_text);
    if (listed.unreadable && unreadable)
      unreadable(UnreadableFolder{folder.path, *listed.unreadable});
    const std::string& canonical = listed.canonical;
    const auto& folders = listed.listing.folders;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      stack.push_back({join_path(folder.path, *it),
                       canonical.empty() ? std::string() : join_path(canonical, *it), false,
                       listed.dev, listed.ino});
    for (const auto& name : listed.listing.files) {
      if (cancel_requested(cancel)) return WalkEnd::Cancelled;
      if (!admitted_extension(name)) continue;
      file_path = join_path(folder.path, name);
      if (!canonical.empty()) {
        file_canonical = join_path(canonical, name);
      } else {
        file_canonical.clear();
      }
      if (!visit(WalkedFile{file_path, file_canonical})) return WalkEnd::Stopped;
    }
  }
  return WalkEnd::Finished;
}

}  // namespace quendry::pipeline
