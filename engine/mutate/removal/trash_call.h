// Moving one photo to the trash beside a safety link: a hard link made and verified before the
// move, kept open during it, and used to put the photo back under its own name if the move left
// it with none. Also the drive check that tells whether a folder's volume can trash at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/platform/fault_points.h"
#include "engine/platform/result.h"
#include "engine/platform/trash.h"
#include "engine/platform/volume.h"
#include "engine/platform/volume_text.h"

namespace quendry::mutate {

// "." + name + ".qrguard-" + suffix + "-" + attempt, the suffix being "<pid>-<ns since 1970>".
std::string safety_link_name(const std::string& file_name, const std::string& suffix, int attempt);

// Sends the photo at `path` to the trash. Success answers where it went; every failure is a
// whole sentence saying what happened to the photo. Never deletes a photo: only the safety link
// is ever removed, and only while the photo has another name. `point` is called at the trash
// layer's points and at crash_point::kAfterSafetyLink and kBeforeSafetyLinkRemoved.
Result<TrashReceipt, std::string> trash_with_safety_link(const std::string& path,
                                                         const PointHook& point = {});

// Why files in a folder cannot go to a trash, by what would have to change for them to go.
enum class NoTrashKind {
  ReadOnly,       // a local volume mounted read-only: mounted writable, it could take them
  NotLocal,       // a network volume, a CD/DVD or a volume not known to be a local disk
  NoUsableTrash,  // a local volume without a trash folder this user may use or make
  NoSafetyLink,   // a volume that cannot hold the safety link (FAT32/exFAT)
  Unidentified,   // the folder's volume cannot be identified
};

struct NoTrash {
  NoTrashKind kind = NoTrashKind::NoUsableTrash;
  std::string reason;  // the sentence, naming the volume by its mount point
  bool operator==(const NoTrash&) const = default;
};

// Nothing when files in `folder` can go to a trash; else why not.
std::optional<NoTrash> volume_trash_capability(const std::string& folder);

// The answer for a classified volume (named by its mount point) whose trash is usable or not
// (`trash_problem` says why not) and which can or cannot hold the safety link (a second hard link
// to the photo). Local disks and removable storage take files into their trash; network volumes
// and CDs never do.
std::optional<NoTrash> trash_capability_for(VolumeKind kind, const std::string& mount_point,
                                            const std::optional<TrashUnusable>& trash_problem,
                                            bool holds_safety_link);

// Whether a file system can give a file a second hard link: FAT and exFAT cannot. `kind` is the
// file system the volume id read (libblkid or udev tell it for a card mounted through FUSE, whose
// mount table type is only "fuseblk"); `fs_type` is the mount table's type.
bool holds_hard_links(FsKind kind, const std::string& fs_type);

// Nanoseconds since 1970 now; 0 for a clock before 1970.
uint64_t now_ns_since_epoch();

}  // namespace quendry::mutate
