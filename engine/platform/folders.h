// Creating a folder and its missing parents with a given mode (mkdir -p, but exact about modes),
// and finding the nearest one that exists.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry {

// Creates `path` and every missing folder above it. Each folder this call creates gets exactly
// `mode` (set again after mkdir, which the umask filters); folders that exist already keep
// theirs, because whether they may be trusted is for the caller to judge. The folder above each
// created folder is flushed, so that the new names survive a power cut. Fails with ENOTDIR
// when the path, or a name on the way, is not a folder.
Result<void, OsError> make_folders(const std::string& path, mode_t mode);

// The first path on the way up from `path` that exists (stat, links followed), `path` itself
// included; "/" when none does. A folder that is gone (renamed or removed) still tells, through
// the nearest folder above it, which mount and device it was on.
std::string nearest_existing(std::string path);

}  // namespace quendry
