// The trash folders of a plan that the GLib desktops' Trash does not list.
#include "app/plan/internal/trash_folders.h"

#include <map>
#include <optional>

#include "engine/platform/path_components.h"
#include "engine/platform/trash.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {

std::vector<UnlistedTrashDto> unlisted_trash_folders(const std::vector<mutate::PlanGroup>& groups) {
  // Many removals share a folder: each folder's trash is looked up once.
  std::map<std::string, std::optional<std::string>> unlisted_of_folder;
  // And the mount table is read once for the whole plan, not once a folder.
  DesktopMountsOnce mounts;
  std::vector<UnlistedTrashDto> out;
  std::map<std::string, std::size_t> index_of_trash;
  for (const mutate::PlanGroup& g : groups) {
    for (const mutate::PlanRemoval& r : g.removals) {
      const std::string folder = split_path(r.path).folder;
      auto known = unlisted_of_folder.find(folder);
      if (known == unlisted_of_folder.end()) {
        std::optional<std::string> unlisted;
        if (auto place = trash_place_for_folder(folder, mounts); place && !place->listed_by_desktop)
          unlisted = std::move(place->trash_dir);
        known = unlisted_of_folder.emplace(folder, std::move(unlisted)).first;
      }
      if (!known->second) continue;
      auto [at, added] = index_of_trash.emplace(*known->second, out.size());
      if (added) out.push_back({utf8_lossy(*known->second), 0});
      out[at->second].removals += 1;
    }
  }
  return out;
}

const std::string& UnlistedTrashOfEntries::folder_of(const std::string& entry_path) {
  const std::string trash_dir = trash_dir_of_entry(entry_path);
  auto known = unlisted_of_trash_.find(trash_dir);
  if (known == unlisted_of_trash_.end())
    known = unlisted_of_trash_
                .emplace(trash_dir,
                         desktop_lists_trash_dir(trash_dir) ? std::string() : utf8_lossy(trash_dir))
                .first;
  return known->second;
}

}  // namespace quendry::plan
