// The library walk: depth first over the roots, each folder's files before its subfolders,
// names in byte order, symbolic links never followed, regular files only, admission by
// extension.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pipeline/scan_config.h"

namespace quendry::pipeline {

// Whether a file name carries one of the admitted photo extensions (ASCII case-insensitive).
// A name whose only dot is its first character has no extension.
bool admitted_extension(std::string_view file_name);

enum class WalkEnd {
  Finished,   // every folder was visited
  Cancelled,  // the token was set before a folder or a file
  Stopped,    // the visitor asked to stop
};

// Called with the walked path of every admitted file, in walk order; false stops the walk.
using CandidateVisitor = std::function<bool(const std::string& path)>;

// Folders or entries that cannot be read are skipped silently. Only directory entries that are
// regular files reach the visitor: FIFOs, sockets, devices and symbolic links never do. Trash
// folders (a volume's ".Trash" and ".Trash-<uid>", the home trash) are not walked.
WalkEnd walk_library(const std::vector<std::string>& roots, const CancelToken& cancel,
                     const CandidateVisitor& visit);

}  // namespace quendry::pipeline
