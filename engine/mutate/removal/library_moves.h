// A library folder that a run recorded and that is the library folder now under another path (a
// disk that came back at another mount point), and the paths the run recorded read where the
// library is now.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendry::mutate {

struct LibraryMove {
  std::string recorded_root;
  std::string current_root;
  bool operator==(const LibraryMove&) const = default;
};

// A recorded path as it is now: under the current folder when it lies below a moved one, else as
// recorded.
std::string path_now(const std::vector<LibraryMove>& moves, const std::string& recorded);

// The move of the disk that holds a moved library folder: its mount point then and now, the folder
// keeping its path below the mount point. `mount_point_now` is where the disk is mounted now, with
// `library.current_root` at or below it. Nothing when the recorded folder does not lie at that
// same path below some folder, or when the disk did not move.
std::optional<LibraryMove> disk_move_of(const LibraryMove& library,
                                        const std::string& mount_point_now);

// The paths a run may have recorded for a path as it is now: the path itself, and its place under
// each recorded folder of the library.
std::vector<std::string> recorded_paths(const std::vector<LibraryMove>& moves,
                                        const std::string& now);

}  // namespace quendry::mutate
