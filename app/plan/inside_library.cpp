// Inside-library check over realpath(3), compared name by name.
#include "app/plan/internal/inside_library.h"

#include <fmt/format.h>

#include "app/plan/internal/plan_texts.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {

Result<void, CommandError> check_plan_inside_library(const std::vector<mutate::PlanGroup>& groups,
                                                     const std::string& library_root) {
  auto root = canonical_path(library_root);
  if (!root)
    return err(CommandError(command_error::PlanRefused{
        fmt::format(texts::kLibraryUnresolvable, utf8_lossy(library_root), root.error().text())}));
  for (const mutate::PlanGroup& group : groups) {
    for (const mutate::PlanRemoval& removal : group.removals) {
      auto resolved = canonical_path(removal.path);
      if (!resolved || !path_at_or_below(*resolved, *root))
        return err(CommandError(command_error::PlanRefused{fmt::format(
            texts::kRemovalOutsideLibrary, utf8_lossy(removal.path), utf8_lossy(*root))}));
    }
  }
  return {};
}

}  // namespace quendry::plan
