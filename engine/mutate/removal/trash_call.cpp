// The trash call with its safety link, and the drive check.
#include "engine/mutate/removal/trash_call.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/internal/trash_call_texts.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/unique_fd.h"
#include "engine/platform/volume.h"
#include "engine/platform/volume_id.h"

namespace quendry::mutate {
namespace {

constexpr int kLinkAttempts = 32;

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

// Opens a name itself (a last-component link is not followed) without reading it, so that
// identifying a file needs no read permission and never blocks on a FIFO.
Result<UniqueFd, OsError> open_identity(const std::string& path) {
  return sys::open(path, O_PATH | O_NOFOLLOW);
}

std::optional<Identity> identity_of_fd(int fd) {
  auto st = sys::fstat(fd);
  if (!st) return std::nullopt;
  return Identity{st->st_dev, st->st_ino};
}

std::optional<Identity> identity_of_path(const std::string& path) {
  auto fd = open_identity(path);
  if (!fd) return std::nullopt;
  return identity_of_fd(fd->get());
}

std::optional<std::string> name_of(const std::string& path) {
  const std::string_view name = cut_at_last_slash(path).name;
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

std::optional<std::string> folder_of(const std::string& path) {
  if (path.empty() || path == "/") return std::nullopt;
  const std::string_view folder = cut_at_last_slash(path).folder;
  return std::string(folder.empty() ? "." : folder);
}

// Removes the safety link's name, but only while that name is still the link this call made
// (the inode behind `link`) and the photo keeps at least one other name.
bool remove_safety_link(UniqueFd& link, const std::string& link_path) {
  UniqueFd held = std::move(link);
  auto st = sys::fstat(held.get());
  if (!st || st->st_nlink < 2) return false;
  auto named = sys::lstat(link_path);
  if (!named || named->st_dev != st->st_dev || named->st_ino != st->st_ino) return false;
  return sys::unlinkat(AT_FDCWD, link_path, 0).ok();
}

// "" when the link is gone, else the note that names it.
std::string removal_note(bool removed, const std::string& link_path) {
  return removed ? std::string() : fmt::format(texts::kLinkLeftNote, link_path);
}

// The trash layer's refusal as the sentence the runner shows after "OS trash call failed: ".
std::string trash_failure_text(const TrashFailure& f) {
  switch (f.kind) {
    case TrashFailureKind::NoUsableTrash:
      return texts::kCannotTrash;
    case TrashFailureKind::NoReceipt:
      return texts::kNoReceipt;
    case TrashFailureKind::EntryMissing:
      return texts::kDeletedNotTrashed;
    case TrashFailureKind::VolumeFull:
      return fmt::format(texts::kCannotTrashFull, f.volume);
    case TrashFailureKind::Io:
      break;
  }
  return fmt::format(texts::kCouldNotTrash, f.reason);
}

}  // namespace

uint64_t now_ns_since_epoch() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

std::string safety_link_name(const std::string& file_name, const std::string& suffix, int attempt) {
  std::string tail = fmt::format(".qrguard-{}-{}", suffix, attempt);
  // A long photo name would push the link's name past NAME_MAX and be refused as if the volume
  // could not hold links at all: the name part is shortened instead (never splitting a UTF-8
  // sequence); the suffix alone keeps the link's name unique.
  std::string name = file_name;
  if (1 + name.size() + tail.size() > NAME_MAX) {
    size_t keep = NAME_MAX - 1 - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return "." + name + tail;
}

Result<TrashReceipt, std::string> trash_with_safety_link(const std::string& path,
                                                         const PointHook& point) {
  const std::string suffix = fmt::format("{}-{}", ::getpid(), now_ns_since_epoch());

  std::optional<Identity> photo = identity_of_path(path);
  if (!photo) return err(std::string(texts::kUnidentifiable));
  std::optional<std::string> folder = folder_of(path);
  if (!folder) return err(std::string(texts::kNoParent));
  std::optional<std::string> name = name_of(path);
  if (!name) return err(std::string(texts::kNoName));

  // The safety link: a second name for the photo's inode, so that whatever the move does, the
  // photo cannot lose its last name.
  std::string link_path;
  for (int attempt = 0; attempt < kLinkAttempts && link_path.empty(); ++attempt) {
    std::string candidate = join_path(*folder, safety_link_name(*name, suffix, attempt));
    auto linked = sys::linkat(AT_FDCWD, path, AT_FDCWD, candidate, 0);
    if (linked) {
      link_path = candidate;
    } else if (linked.error().out_of_room()) {
      // The folder needed room for one more name and the disk had none: nothing is wrong with
      // the volume's kind.
      return err(fmt::format(texts::kLinkNoRoom, *folder));
    } else if (linked.error().code != EEXIST) {
      return err(fmt::format(texts::kLinkUnsupported, linked.error().text()));
    }
  }
  if (link_path.empty()) return err(std::string(texts::kLinkNameExhausted));

  auto opened = open_identity(link_path);
  std::optional<Identity> linked_id =
      opened ? identity_of_fd(opened->get()) : std::optional<Identity>();
  if (!linked_id || *linked_id != *photo) return err(fmt::format(texts::kLinkMismatch, link_path));
  UniqueFd link = std::move(opened).value();
  point(crash_point::kAfterSafetyLink);

  auto moved = move_to_trash(path, photo->dev, photo->ino, point);
  if (moved) {
    point(crash_point::kBeforeSafetyLinkRemoved);
    if (!remove_safety_link(link, link_path))
      std::fputs(fmt::format(texts::kTrashedBut, removal_note(false, link_path)).c_str(), stderr);
    return std::move(moved).value();
  }

  const std::string failed = trash_failure_text(moved.error());
  if (identity_of_path(path) == photo) {
    bool removed = remove_safety_link(link, link_path);
    return err(failed + removal_note(removed, link_path));
  }
  if (auto named = sys::lstat(path); named || named.error().code != ENOENT)
    return err(fmt::format(texts::kOtherFileHasName, failed, link_path));
  // The photo lost its name: give it back from the safety link.
  auto restored = sys::linkat(AT_FDCWD, link_path, AT_FDCWD, path, 0);
  if (!restored || identity_of_path(path) != photo)
    return err(fmt::format(texts::kNotPutBack, path, link_path));
  bool removed = remove_safety_link(link, link_path);
  return err(fmt::format(texts::kPutBack, failed, removal_note(removed, link_path)));
}

std::optional<NoTrash> trash_capability_for(VolumeKind kind, const std::string& mount_point,
                                            const std::optional<TrashUnusable>& trash_problem,
                                            bool holds_safety_link) {
  switch (kind) {
    case VolumeKind::Fixed:
    case VolumeKind::RamDisk:
    case VolumeKind::Removable:
      if (!holds_safety_link)
        return NoTrash{NoTrashKind::NoSafetyLink,
                       fmt::format(texts::kNoSafetyLinkVolume, mount_point)};
      if (!trash_problem) return std::nullopt;
      if (trash_problem->kind == TrashUnusableKind::ReadOnly)
        return NoTrash{NoTrashKind::ReadOnly, fmt::format(texts::kReadOnlyVolume, mount_point)};
      // A local volume that cannot take a trash: the person needs to know what is wrong with it.
      if (kind == VolumeKind::Removable)
        return NoTrash{NoTrashKind::NoUsableTrash,
                       fmt::format(texts::kRemovableNoTrash, mount_point, trash_problem->reason)};
      return NoTrash{NoTrashKind::NoUsableTrash,
                     fmt::format(texts::kLocalNoTrash, mount_point, trash_problem->reason)};
    case VolumeKind::Network:
      return NoTrash{NoTrashKind::NotLocal, fmt::format(texts::kNetworkDrive, mount_point)};
    case VolumeKind::CdRom:
      return NoTrash{NoTrashKind::NotLocal, fmt::format(texts::kCdDrive, mount_point)};
    case VolumeKind::Unknown:
      break;
  }
  return NoTrash{NoTrashKind::NotLocal, fmt::format(texts::kNotLocalDisk, mount_point)};
}

bool holds_hard_links(FsKind kind, const std::string& fs_type) {
  if (kind == FsKind::Fat || kind == FsKind::ExFat) return false;
  for (const char* t : {"vfat", "msdos", "exfat", "fuseblk.exfat", "fuse.exfat", "fuse.fusefat"})
    if (fs_type == t) return false;
  return true;
}

std::optional<NoTrash> volume_trash_capability(const std::string& folder) {
  const NoTrash unidentified{NoTrashKind::Unidentified, texts::kDriveUnidentified};
  if (folder.empty() || folder.front() != '/') return unidentified;
  auto volume = classify_volume(folder);
  if (!volume || volume->mount_point.empty()) return unidentified;
  auto st = sys::stat(folder);
  if (!st) return unidentified;
  const FsKind fs_kind = volume_id_of(*st, AT_FDCWD, folder.c_str()).fs_kind;
  // The trash is only looked for where the volume itself could have one: a local disk, or
  // removable storage (which keeps its own .Trash-<uid> at its top).
  const bool local = volume->kind == VolumeKind::Fixed || volume->kind == VolumeKind::RamDisk ||
                     volume->kind == VolumeKind::Removable;
  std::optional<TrashUnusable> trash_problem;
  if (local) {
    if (auto usable = trash_usable_for_folder(folder); !usable) trash_problem = usable.error();
  }
  return trash_capability_for(volume->kind, volume->mount_point, trash_problem,
                              holds_hard_links(fs_kind, volume->fs_type));
}

}  // namespace quendry::mutate
