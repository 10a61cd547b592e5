// The library walk: depth first over the roots, each folder's files before its subfolders,
// names in byte order, symbolic links never followed, regular files only, admission by
// extension.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pipeline/scan_config.h"
#include "engine/platform/os_error.h"

namespace quendry::pipeline {

// Whether a file name carries one of the admitted photo extensions (ASCII case-insensitive).
// A name whose only dot is its first character has no extension.
bool admitted_extension(std::string_view file_name);

enum class WalkEnd {
  Finished,   // every folder was visited
  Cancelled,  // the token was set before a folder or a file
  Stopped,    // the visitor asked to stop
};

// An admitted file as the walk found it.
struct WalkedFile {
  const std::string& path;  // the root as given, then the names walked
  // The path the file has once every link is resolved, provided it is still the regular file the
  // listing showed: its folder's resolved path, checked once when the folder was opened, and its
  // name. Empty when the folder could not be located.
  const std::string& canonical_if_regular;
};

// Called with every admitted file, in walk order; false stops the walk.
using CandidateVisitor = std::function<bool(const WalkedFile& file)>;

// A folder the walk came to but could not open or list (no permission, an input/output error):
// its photos are not scanned.
struct UnreadableFolder {
  const std::string& path;  // the root as given, then the names walked
  OsError reason;
};

// Called with every unreadable folder, in walk order.
using UnreadableFolderVisitor = std::function<void(const UnreadableFolder& folder)>;

// A folder that cannot be opened or listed goes to `unreadable`, unless it is no longer there
// (it vanished, or a file or a link took its place, since its parent was listed); an entry that
// cannot be told a file or a folder is skipped silently. Below a root the walk stays in the
// tree it listed: a folder moved while the walk goes on is found where it is now, and one that a
// link put in a parent's place leads to in another tree is skipped. Only directory entries that are
// regular files reach the visitor: FIFOs, sockets, devices and symbolic links never do. Trash
// folders (a volume's ".Trash" and ".Trash-<uid>", the home trash) are not walked.
WalkEnd walk_library(const std::vector<std::string>& roots, const CancelToken& cancel,
                     const CandidateVisitor& visit, const UnreadableFolderVisitor& unreadable = {});

}  // namespace quendry::pipeline
