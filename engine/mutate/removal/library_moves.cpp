// Recorded paths read where the library is now.
#include "engine/mutate/removal/library_moves.h"

#include <algorithm>

namespace quendry::mutate {
namespace {

// `path` is `root` or lies below it.
bool at_or_below(const std::string& path, const std::string& root) {
  // The root "/" holds every absolute path; any other root must match whole leading components, so
  // "/photos" covers "/photos" and "/photos/a" but not "/photos2".
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Swaps the leading `from` of a path at or below it for `to`, keeping one slash between them. For
// example, "/media/a/lib/x.jpg" moved from "/media/a/lib" to "/mnt/b/lib" gives rest "/x.jpg" and
// then "/mnt/b/lib/x.jpg".
std::string moved(const std::string& path, const std::string& from, const std::string& to) {
  const std::string rest = from == "/" ? path.substr(1) : path.substr(from.size());
  if (rest.empty()) return to;
  if (to == "/") return rest[0] == '/' ? rest : "/" + rest;
  return to + (rest[0] == '/' ? rest : "/" + rest);
}

}  // namespace

// The first move whose recorded root covers the path decides, so with nested recorded roots the
// order of `moves` matters.
std::string path_now(const std::vector<LibraryMove>& moves, const std::string& recorded) {
  for (const LibraryMove& m : moves)
    if (at_or_below(recorded, m.recorded_root))
      return moved(recorded, m.recorded_root, m.current_root);
  return recorded;
}

// For example, current "/run/media/u/disk/Photos" under mount point "/run/media/u/disk" leaves
// "/Photos". A recorded "/media/old/Photos" ends with it, so the answer is the move "/media/old"
// to "/run/media/u/disk".
std::optional<LibraryMove> disk_move_of(const LibraryMove& library,
                                        const std::string& mount_point_now) {
  if (!at_or_below(library.current_root, mount_point_now)) return std::nullopt;
  // The folder's path below the mount point: "" (it is the mount point) or "/...".
  std::string below = mount_point_now == "/" ? library.current_root
                                             : library.current_root.substr(mount_point_now.size());
  if (below == "/") below.clear();
  const std::string& recorded = library.recorded_root;
  if (recorded.size() < below.size() ||
      recorded.compare(recorded.size() - below.size(), below.size(), below) != 0)
    return std::nullopt;
  std::string then = recorded.substr(0, recorded.size() - below.size());
  if (then.empty()) then = "/";
  // The same mount point then and now means the disk itself did not move.
  if (then == mount_point_now) return std::nullopt;
  return LibraryMove{std::move(then), mount_point_now};
}

// Works in the direction opposite to path_now, trying each move rather than only the first; the
// path as it is now comes first and duplicates are dropped.
std::vector<std::string> recorded_paths(const std::vector<LibraryMove>& moves,
                                        const std::string& now) {
  std::vector<std::string> out{now};
  for (const LibraryMove& m : moves) {
    if (!at_or_below(now, m.current_root)) continue;
    std::string recorded = moved(now, m.current_root, m.recorded_root);
    if (std::find(out.begin(), out.end(), recorded) == out.end())
      out.push_back(std::move(recorded));
  }
  return out;
}

}  // namespace quendry::mutate
