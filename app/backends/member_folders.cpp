// Effective roles of engine members, with the scan's recorded folder as the fallback.
#include "app/backends/member_folders.h"

#include <string>
#include <string_view>

namespace quendry::backends {
namespace {

std::string_view parent_folder(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::optional<review::EffectiveRole> effective_role_of_member(const EngineState& state,
                                                              const review::GroupRow& group,
                                                              size_t index) {
  const review::FolderRoleTable& table = state.roles;
  if (table.roles.empty() || !table.member_folders) return std::nullopt;
  std::optional<std::string_view> folder = review::member_folder_path(table, group.group_id, index);
  if (!folder) {
    const review::ReviewMember& m = group.members[index];
    auto entry = state.identity_map.find(m.item_id);
    folder = parent_folder(entry != state.identity_map.end() ? entry->second.path : m.path);
    if (folder->empty()) return std::nullopt;
  }
  return review::lookup_effective_role(table.roles, *folder);
}

}  // namespace quendry::backends
