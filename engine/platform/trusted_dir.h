// Proof that a folder can be trusted to hold lock files and journals: every component from "/"
// is a real directory (opened without following links), owned by the effective user or root and
// replaceable by nobody else, on a fixed local or RAM-backed volume.
#pragma once

#include <string>

#include "engine/platform/result.h"
#include "engine/platform/volume.h"

namespace quendry {

// A refusal: the path it is about (the whole path, or the offending component) and why.
struct UntrustedFolder {
  std::string path;
  std::string reason;
};

// Validates an absolute canonical folder path, component by component, on every call.
Result<void, UntrustedFolder> validate_trusted_dir(const std::string& path);

// The reason a volume of this kind is refused, or the empty text when it is acceptable.
// The refusal names the volume by its mount point.
std::string volume_refusal(const VolumeInfo& volume);

// The permission check of one component from its stat: the empty text when it passes, else the
// reason. `last` is true for the folder itself (no group/other write at all), false for its
// ancestors (group write allowed for group root, any write allowed on a sticky folder).
std::string component_refusal(uid_t owner, gid_t group, mode_t mode, uid_t euid, bool last);

}  // namespace quendry
