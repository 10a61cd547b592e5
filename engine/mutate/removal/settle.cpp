// Settling an interrupted trash call from what the disk shows.
#include "engine/mutate/removal/settle.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "engine/mutate/internal/settle_texts.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trash.h"
#include "engine/platform/unique_fd.h"
#include "engine/platform/volume.h"

namespace quendry::mutate {
namespace {

constexpr std::string_view kLinkMark = ".qrguard-";
constexpr std::string_view kInfoSuffix = ".trashinfo";

// lstat relative to a folder, through the swappable table.
Result<struct stat, OsError> stat_at(int dirfd, const std::string& name) {
  struct stat st {};
  for (;;) {
    if (sys::table().fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (errno != EINTR) return err(last_os_error());
  }
}

// The recorded photo, and nothing else: the same inode on the same device, still the size and
// modification time it had when it was reviewed (a rename or a link changes neither).
bool is_photo(const struct stat& st, const RecordedPhoto& photo) {
  return S_ISREG(st.st_mode) && file_id_text(st) == *photo.file_id &&
         st.st_size == photo.size_bytes && mtime_ns_of(st) == photo.mtime_ns;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The trashes a run could have used for a file in `folder`: the home trash, and the volume's
// $topdir/.Trash/$uid and $topdir/.Trash-$uid. Which one it was is told by the photo's identity.
struct TrashPlace {
  std::string dir;
  std::string top_dir;  // empty for the home trash
};

std::vector<TrashPlace> trash_places(const std::string& folder) {
  std::vector<TrashPlace> out;
  if (std::string home = home_trash_path(); !home.empty()) out.push_back({home, ""});
  auto volume = classify_volume(folder);
  if (volume && !volume->mount_point.empty()) {
    const std::string uid = std::to_string(::geteuid());
    const std::string& top = volume->mount_point;
    out.push_back({join_path(join_path(top, ".Trash"), uid), top});
    out.push_back({join_path(top, ".Trash-" + uid), top});
  }
  return out;
}

struct InTrash {
  TrashPlace place;
  UniqueFd dir;  // the trash folder
  std::string entry;
};

// The photo's entry in one of the trashes this user owns.
std::optional<InTrash> find_in_trash(const std::string& folder, const RecordedPhoto& photo) {
  for (TrashPlace& place : trash_places(folder)) {
    auto dir = sys::open(place.dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir) continue;
    auto owner = sys::fstat(dir->get());
    if (!owner || owner->st_uid != ::geteuid()) continue;
    auto files = sys::openat(dir->get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    auto listed = sys::openat(dir->get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!files || !listed) continue;
    auto entries = sys::read_dir(std::move(listed).value());
    if (!entries) continue;
    for (const sys::DirEntry& e : *entries) {
      if (e.type != DT_REG && e.type != DT_UNKNOWN) continue;
      auto st = stat_at(files->get(), e.name);
      if (st && is_photo(*st, photo))
        return InTrash{std::move(place), std::move(dir).value(), e.name};
    }
  }
  return std::nullopt;
}

// Writes the entry's .trashinfo when it is missing. Answers the note for the detail ("" when the
// record was there all along).
std::string ensure_trash_info(const InTrash& found, const std::string& folder,
                              const std::string& name) {
  const std::string info_name = found.entry + std::string(kInfoSuffix);
  const std::string info_path = join_path(join_path(found.place.dir, "info"), info_name);
  auto failed = [&](const OsError& e) {
    return fmt::format(texts::kInfoNotWrittenNote, info_path, e.text());
  };
  if (auto made = sys::mkdirat(found.dir.get(), "info", 0700); !made && made.error().code != EEXIST)
    return failed(made.error());
  auto info_dir = sys::openat(found.dir.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!info_dir) return failed(info_dir.error());
  if (auto there = stat_at(info_dir->get(), info_name); there || there.error().code != ENOENT)
    return "";

  // Path= names where the photo was, its folder resolved; relative to the volume's top folder on
  // a volume trash.
  auto resolved = sys::realpath(folder);
  std::string original = join_path(resolved ? *resolved : folder, name);
  const std::string& top_dir = found.place.top_dir;
  if (!top_dir.empty()) {
    const std::string top = top_dir == "/" ? "/" : top_dir + "/";
    if (original.compare(0, top.size(), top) == 0) original = original.substr(top.size());
  }
  const std::string text = trashinfo_text(percent_encode_path(original), std::time(nullptr));
  auto info =
      sys::openat(info_dir->get(), info_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!info) return failed(info.error());
  auto wrote = sys::write_all(info->get(), text.data(), text.size());
  if (wrote) wrote = sys::fsync(info->get());
  if (wrote) wrote = sys::fsync(info_dir->get());
  if (!wrote) return failed(wrote.error());
  return texts::kInfoWrittenNote;
}

// The safety links in the folder that are names of the recorded photo.
std::vector<std::string> safety_links_of(int dirfd, const std::string& folder,
                                         const std::string& name, const RecordedPhoto& photo) {
  std::vector<std::string> out;
  auto listed = sys::open(folder, O_RDONLY | O_DIRECTORY);
  if (!listed) return out;
  auto entries = sys::read_dir(std::move(listed).value());
  if (!entries) return out;
  for (const sys::DirEntry& e : *entries) {
    if (!is_safety_link_name_for(e.name, name)) continue;
    auto st = stat_at(dirfd, e.name);
    if (st && is_photo(*st, photo)) out.push_back(e.name);
  }
  return out;
}

// Removes the photo's safety links while the photo keeps another name; answers the notes for the
// links that stay.
std::string remove_safety_links(int dirfd, const std::string& folder, const std::string& name,
                                const RecordedPhoto& photo) {
  std::string notes;
  bool removed_any = false;
  for (const std::string& link : safety_links_of(dirfd, folder, name, photo)) {
    auto st = stat_at(dirfd, link);
    bool removed =
        st && is_photo(*st, photo) && st->st_nlink >= 2 && sys::unlinkat(dirfd, link, 0).ok();
    removed_any = removed_any || removed;
    if (!removed) notes += fmt::format(texts::kSettledLinkLeftNote, join_path(folder, link));
  }
  if (removed_any) (void)sys::fsync(dirfd);
  return notes;
}

}  // namespace

bool is_safety_link_name_for(const std::string& link_name, const std::string& photo_name) {
  if (link_name.size() < 2 || link_name[0] != '.') return false;
  const size_t mark = link_name.rfind(kLinkMark);
  if (mark == std::string::npos || mark < 1) return false;
  // The tail is "<pid>-<ns>-<attempt>".
  std::string_view tail = std::string_view(link_name).substr(mark + kLinkMark.size());
  for (int field = 0; field < 2; ++field) {
    const size_t dash = tail.find('-');
    if (dash == std::string_view::npos || !all_digits(tail.substr(0, dash))) return false;
    tail.remove_prefix(dash + 1);
  }
  if (!all_digits(tail)) return false;
  const std::string_view shown = std::string_view(link_name).substr(1, mark - 1);
  if (shown == photo_name) return true;
  // A long photo name is shortened so that the link's name fits in NAME_MAX.
  return link_name.size() + 4 > NAME_MAX && shown.size() < photo_name.size() &&
         std::string_view(photo_name).substr(0, shown.size()) == shown;
}

Settlement settle_interrupted_trash(const RecordedPhoto& photo) {
  if (!photo.file_id) return {};
  const PathSplit split = split_path(photo.path);
  const std::string& name = split.name;
  if (name.empty() || name == "." || name == ".." || split.folder.empty()) return {};
  auto dir = sys::open(split.folder, O_RDONLY | O_DIRECTORY);
  if (!dir)
    return {SettledAs::Unknown,
            fmt::format(texts::kFolderUnreachable, split.folder, dir.error().text()), std::nullopt};

  auto at_name = stat_at(dir->get(), name);
  if (at_name && is_photo(*at_name, photo))
    return {SettledAs::Skipped,
            texts::kSettledAtName + remove_safety_links(dir->get(), split.folder, name, photo),
            std::nullopt};

  if (auto found = find_in_trash(split.folder, photo)) {
    const std::string entry = join_path(join_path(found->place.dir, "files"), found->entry);
    std::string detail = fmt::format(texts::kSettledTrashed, entry);
    detail += ensure_trash_info(*found, split.folder, name);
    detail += remove_safety_links(dir->get(), split.folder, name, photo);
    return {SettledAs::Trashed, std::move(detail), entry};
  }

  if (at_name) {
    const bool same_file = S_ISREG(at_name->st_mode) && file_id_text(*at_name) == *photo.file_id;
    return {SettledAs::Unknown, same_file ? texts::kChangedAtName : texts::kOtherFileAtName,
            std::nullopt};
  }
  if (at_name.error().code != ENOENT)
    return {SettledAs::Unknown,
            fmt::format(texts::kNameUnreadable, photo.path, at_name.error().text()), std::nullopt};

  // The photo's own name is gone and it is not in the trash: a safety link may be its only name.
  const std::vector<std::string> links = safety_links_of(dir->get(), split.folder, name, photo);
  if (links.empty()) return {};
  const std::string link_path = join_path(split.folder, links.front());
  // link(2) never replaces an existing name: a file that took the name meanwhile is kept.
  auto restored = sys::linkat(dir->get(), links.front(), dir->get(), name, 0);
  auto now =
      restored ? stat_at(dir->get(), name) : Result<struct stat, OsError>(err(restored.error()));
  if (!now || !is_photo(*now, photo))
    return {SettledAs::Unknown, fmt::format(texts::kOnlyUnderLink, link_path), std::nullopt};
  // The name is back. Until the folder is on disk a power cut could take the new name away, so
  // the safety link stays as the photo's second name rather than being removed on a hope.
  if (auto flushed = sys::fsync(dir->get()); !flushed)
    return {SettledAs::Skipped,
            fmt::format(texts::kSettledRestored, link_path) +
                fmt::format(texts::kRestoredNotFlushedNote, link_path, flushed.error().text()),
            std::nullopt};
  return {SettledAs::Skipped,
          fmt::format(texts::kSettledRestored, link_path) +
              remove_safety_links(dir->get(), split.folder, name, photo),
          std::nullopt};
}

}  // namespace quendry::mutate
