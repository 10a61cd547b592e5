// Effective roles of engine members, with the scan's recorded folder as the fallback.
#include "app/backends/internal/member_folders.h"

#include <string>
#include <string_view>

#include "engine/platform/path_components.h"

namespace quendry::backends {
// Resolution takes two steps: the folder recorded in the role table for this member first, then,
// when that has none, the folder part of the scan's recorded path.
std::optional<review::EffectiveRole> effective_role_of_member(const EngineState& state,
                                                              const review::GroupRow& group,
                                                              size_t index) {
  const review::FolderRoleTable& table = state.roles;
  // No roles, or no per-member folder table, means nothing can govern the member, so the answer is
  // none without a lookup.
  if (table.roles.empty() || !table.member_folders) return std::nullopt;
  std::optional<std::string_view> folder = review::member_folder_path(table, group.group_id, index);
  if (!folder) {
    const review::ReviewMember& m = group.members[index];
    auto entry = state.identity_map.find(m.item_id);
    // The identity record's path is used when the item has one, else the member's own path; the
    // text before the last slash is the folder.
    folder =
        cut_at_last_slash(entry != state.identity_map.end() ? entry->second.path : m.path).folder;
    if (folder->empty()) return std::nullopt;
  }
  return review::lookup_effective_role(table.roles, *folder);
}

}  // namespace quendry::backends
