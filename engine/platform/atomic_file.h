// Replacing a file's whole content so that readers see the old bytes or the new, never a mix:
// a unique temporary beside it, a full write, an optional fsync, a rename into place and an
// optional fsync of the folder. The temporary never outlives a failure.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry {

enum class Sync { No, Yes };

struct AtomicWriteOptions {
  mode_t mode = 0600;            // of the new file (the umask may narrow it)
  Sync file_sync = Sync::Yes;    // fsync the temporary before the rename
  Sync folder_sync = Sync::Yes;  // fsync the folder after the rename
};

// The step that failed. Only FolderSync fails after the rename: the new content is in place
// and only its durability across a power cut is in doubt.
enum class AtomicWriteStep { Create, Write, FileSync, Rename, FolderSync };

struct AtomicWriteError {
  AtomicWriteStep step;
  OsError os;
  bool content_in_place() const { return step == AtomicWriteStep::FolderSync; }
};

// Writes `bytes` to `path` (replacing any file there) through a temporary in the same folder,
// created with O_CREAT|O_EXCL|O_NOFOLLOW. The folder must exist.
Result<void, AtomicWriteError> write_file_atomically(const std::string& path,
                                                     std::string_view bytes,
                                                     const AtomicWriteOptions& options = {});

}  // namespace quendry
