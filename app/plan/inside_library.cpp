// Inside-library check over realpath(3), compared name by name.
#include "app/plan/internal/inside_library.h"

#include <fmt/format.h>

#include <cerrno>

#include "app/plan/internal/plan_texts.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {
namespace {

// Whether the path itself names nothing now: no entry at its name (ENOENT), or a folder on its
// way is gone or is no folder now (ENOENT, ENOTDIR) — a photo moved or removed by hand. A
// dangling link is there, and a path that cannot be looked at (permissions, I/O) is not known
// to be gone.
bool no_longer_there(const std::string& path) {
  auto st = sys::lstat(path);
  return !st && (st.error().code == ENOENT || st.error().code == ENOTDIR);
}

}  // namespace

Result<void, CommandError> check_plan_inside_library(const std::vector<mutate::PlanGroup>& groups,
                                                     const std::string& library_root) {
  auto root = canonical_path(library_root);
  if (!root)
    return err(CommandError(command_error::PlanRefused{
        fmt::format(texts::kLibraryUnresolvable, utf8_lossy(library_root), root.error().text())}));
  for (const mutate::PlanGroup& group : groups) {
    for (const mutate::PlanRemoval& removal : group.removals) {
      auto resolved = canonical_path(removal.path);
      if (!resolved && no_longer_there(removal.path))
        return err(CommandError(command_error::PlanRefused{
            fmt::format(texts::kRemovalNoLongerThere, utf8_lossy(removal.path))}));
      if (!resolved || !path_at_or_below(*resolved, *root))
        return err(CommandError(command_error::PlanRefused{fmt::format(
            texts::kRemovalOutsideLibrary, utf8_lossy(removal.path), utf8_lossy(*root))}));
    }
  }
  return {};
}

}  // namespace quendry::plan
