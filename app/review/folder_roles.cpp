// Folder roles: adding a role, resolving member folders once, and the governing role.
#include "app/review/folder_roles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "app/review/marks.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"

namespace quendry::review {
namespace {

using command_error::RoleDuplicate;
using command_error::RoleNotADirectory;
using command_error::RoleNotFound;
using command_error::RoleOutsideLibrary;

std::string text(std::string_view s) {
  return std::string(s);
}

// The folder of every member. A real library member's folder is resolved on disk, each distinct
// folder once; when it cannot be resolved (vanished, unreadable) the folder text as recorded is
// kept: scan paths are already canonical, and a member must not slip out from under a Protected
// role only because its folder cannot be resolved at this moment.
MemberFolders build_member_folders(const std::vector<GroupRow>& groups, bool demo) {
  MemberFolders out;
  // Maps each recorded folder text to its index in out.folders, so every member in the same
  // recorded folder shares one entry and canonical_path runs once per distinct text.
  std::unordered_map<std::string, uint32_t> index_of;
  out.member_folder.reserve(groups.size());
  for (const GroupRow& g : groups) {
    std::vector<uint32_t>& row = out.member_folder.emplace_back();
    row.reserve(g.members.size());
    for (const ReviewMember& m : g.members) {
      const std::string_view folder = demo ? folder_text_of(m.path) : posix_folder_of(m.path);
      // Keyed by the recorded text, not the resolved one: two different texts that resolve to the
      // same folder get two entries holding equal text.
      auto [it, fresh] = index_of.try_emplace(text(folder), 0);
      if (fresh) {
        // The index is taken before the push, so it equals the position the folder is about to
        // occupy.
        it->second = static_cast<uint32_t>(out.folders.size());
        if (demo) {
          out.folders.push_back(it->first);
        } else {
          auto canonical = canonical_path(it->first);
          out.folders.push_back(canonical ? std::move(canonical).value() : it->first);
        }
      }
      // Every member receives a real index here, so this builder never writes kAbsent.
      row.push_back(it->second);
    }
  }
  return out;
}

bool is_directory(const std::string& path) {
  // A failed stat, such as on a missing path, counts as not a directory.
  auto st = sys::stat(path);
  return st && S_ISDIR(st->st_mode);
}

// Resolves the target for a real library; the role's path on success.
Result<std::string, CommandError> resolve_real_target(std::string_view library_root,
                                                      std::string_view target) {
  // A root that cannot be resolved is reported as RoleOutsideLibrary, since containment cannot be
  // judged without it.
  auto root = canonical_path(text(library_root));
  if (!root)
    return err(RoleOutsideLibrary{"cannot resolve the current library root " + text(library_root) +
                                  ": " + root.error().text()});
  // A relative folder is one inside the library, wherever the program happens to run from.
  const bool relative = !target.empty() && target.front() != '/';
  // For example, root "/lib" and target "photos" resolve "/lib/photos". An empty target counts as
  // absolute and is resolved as given.
  auto canonical = canonical_path(relative ? *root + "/" + text(target) : text(target));
  if (!canonical)
    return err(RoleNotADirectory{"cannot resolve " + text(target) +
                                 " — the role target must be an existing directory "
                                 "inside the library: " +
                                 canonical.error().text()});
  // Containment is judged on the resolved path, so a target whose text looks inside but resolves
  // outside the root is refused.
  if (!path_contains(*root, *canonical)) {
    // The resolved path is named only when it says something the given one does not.
    if (*canonical == target)
      return err(RoleOutsideLibrary{*canonical + " is outside the library root " + *root});
    return err(RoleOutsideLibrary{text(target) + " resolves to " + *canonical +
                                  ", which is outside the library root " + *root});
  }
  // The directory check comes after containment, so a file outside the library is reported as
  // outside rather than as not a directory.
  if (!is_directory(*canonical)) return err(RoleNotADirectory{*canonical + " is not a directory"});
  return std::move(canonical).value();
}

const FolderRoleEntry* find_role(const FolderRoleTable& table, uint64_t role_id) {
  // Linear scan that returns the first entry with this id, or nullptr when there is none.
  for (const FolderRoleEntry& r : table.roles)
    if (r.role_id == role_id) return &r;
  return nullptr;
}

// The governing role of every distinct member folder, looked up once per folder.
std::vector<std::optional<EffectiveRole>> roles_by_folder(const FolderRoleTable& table) {
  std::vector<std::optional<EffectiveRole>> out;
  // No member folders yet means no roles to look up: the result is empty.
  if (!table.member_folders) return out;
  out.reserve(table.member_folders->folders.size());
  for (const std::string& folder : table.member_folders->folders)
    out.push_back(lookup_effective_role(table.roles, folder));
  return out;
}

}  // namespace

FolderRoleTable demo_folder_role_table() {
  FolderRoleTable table;
  // Only the demo root is set; the member folders are built on the first add, with demo treated as
  // true.
  table.demo_root = std::string(kDemoRoot);
  return table;
}

Result<FolderRoleDto, CommandError> add_folder_role_impl(FolderRoleTable& table,
                                                         const std::vector<GroupRow>& groups,
                                                         std::string_view library_root,
                                                         std::string_view target, FolderRole kind) {
  std::string path;
  // The demo library is judged on texts alone: no disk access, and the target is stored exactly as
  // given.
  if (table.demo_root) {
    if (!path_contains(*table.demo_root, target))
      return err(RoleOutsideLibrary{text(target) + " is outside the library root " +
                                    *table.demo_root + " (demo library)"});
    path = text(target);
  } else {
    QUENDRY_TRY_ASSIGN(path, resolve_real_target(library_root, target));
  }
  for (const FolderRoleEntry& r : table.roles)
    if (path_equal(r.path, path)) return err(RoleDuplicate{r.role_id});

  // Built only after every refusal check has passed, so a refused add leaves the table unbuilt.
  // Later adds reuse these folders even if the groups have since changed.
  if (!table.member_folders)
    table.member_folders = build_member_folders(groups, table.demo_root.has_value());

  // Non-Preferred roles keep rank 0. For Preferred, existing Preferred ranks 0 and 3 give
  // candidates 1 and 4, so the new role gets 4; the first Preferred role gets 1.
  uint32_t rank = 0;
  if (kind == FolderRole::Preferred) {
    bool any = false;
    for (const FolderRoleEntry& r : table.roles) {
      if (r.kind != FolderRole::Preferred) continue;
      // One above the largest; a rank at the 32-bit limit leaves the next one there too.
      const uint32_t next = r.rank == UINT32_MAX ? r.rank : r.rank + 1;
      rank = any ? std::max(rank, next) : next;
      any = true;
    }
  }
  // In this code the counter only grows, so a removed role's id is not handed out again.
  const uint64_t role_id = table.next_role_id++;
  table.roles.push_back(FolderRoleEntry{path, role_id, rank, kind});
  // Bumped by every change in this file: add, remove, and rank change.
  ++table.role_revision;
  return FolderRoleDto{role_id, kind, std::move(path), rank};
}

uint64_t clear_protected_removals(std::vector<GroupRow>& groups, const FolderRoleTable& table) {
  // With no roles or no member folders, nothing can be governed, so nothing is cleared.
  if (table.roles.empty() || !table.member_folders) return 0;
  const auto by_folder = roles_by_folder(table);
  const MemberFolders& folders = *table.member_folders;
  uint64_t cleared = 0;
  // Both bounds are checked: groups or members beyond the rows built at the first add are skipped.
  for (size_t gi = 0; gi < groups.size() && gi < folders.member_folder.size(); ++gi) {
    GroupRow& g = groups[gi];
    const std::vector<uint32_t>& row = folders.member_folder[gi];
    for (size_t mi = 0; mi < g.members.size() && mi < row.size(); ++mi) {
      ReviewMember& m = g.members[mi];
      if (row[mi] == MemberFolders::kAbsent || m.mark != Mark::Remove) continue;
      const auto& role = by_folder[row[mi]];
      // Only a Protected governing role clears the mark; lookup_effective_role already prefers
      // Protected over the other kinds.
      if (!role || role->kind != FolderRole::Protected) continue;
      clear_member_mark(m);
      ++cleared;
    }
  }
  return cleared;
}

std::optional<EffectiveRole> lookup_effective_role(const std::vector<FolderRoleEntry>& roles,
                                                   std::string_view member_folder) {
  // One best candidate per kind, indexed by the kind's numeric value, so there are three slots.
  const FolderRoleEntry* best[3] = {nullptr, nullptr, nullptr};
  size_t best_depth[3] = {0, 0, 0};
  for (const FolderRoleEntry& r : roles) {
    // Only roles whose path contains the member's folder compete.
    if (!path_contains(r.path, member_folder)) continue;
    const size_t k = static_cast<size_t>(r.kind);
    const size_t depth = path_depth(r.path);
    const FolderRoleEntry* b = best[k];
    bool better = b == nullptr;
    // For Preferred: lower rank wins, then the deeper path, then the lower id. For example, two
    // rank-1 roles at /a and /a/b give /a/b.
    if (!better && r.kind == FolderRole::Preferred) {
      if (r.rank != b->rank) {
        better = r.rank < b->rank;
      } else if (depth != best_depth[k]) {
        better = depth > best_depth[k];
      } else {
        better = r.role_id < b->role_id;
      }
    } else if (!better) {
      // Other kinds take the strictly deeper path; at equal depth the role met first in table
      // order stays.
      better = depth > best_depth[k];
    }
    if (better) {
      best[k] = &r;
      best_depth[k] = depth;
    }
  }
  // The first non-null slot in kind order is returned, so the kinds' numeric order sets their
  // priority.
  for (const FolderRoleEntry* b : best) {
    if (b == nullptr) continue;
    return EffectiveRole{b->role_id, b->kind == FolderRole::Preferred ? b->rank : 0u, b->kind};
  }
  return std::nullopt;
}

std::optional<std::string_view> member_folder_path(const FolderRoleTable& table,
                                                   uint64_t group_index, size_t member_index) {
  if (!table.member_folders) return std::nullopt;
  const MemberFolders& f = *table.member_folders;
  if (group_index >= f.member_folder.size()) return std::nullopt;
  const std::vector<uint32_t>& row = f.member_folder[group_index];
  if (member_index >= row.size() || row[member_index] == MemberFolders::kAbsent)
    return std::nullopt;
  // A view into the table's own folder text, valid only while member_folders is left unchanged.
  return std::string_view(f.folders[row[member_index]]);
}

std::optional<EffectiveRole> member_effective_role(const FolderRoleTable& table,
                                                   uint64_t group_index, size_t member_index) {
  // With no roles, the answer is none without reading the member folders.
  if (table.roles.empty()) return std::nullopt;
  auto folder = member_folder_path(table, group_index, member_index);
  if (!folder) return std::nullopt;
  return lookup_effective_role(table.roles, *folder);
}

std::vector<std::optional<EffectiveRole>> member_effective_roles(const FolderRoleTable& table,
                                                                 const GroupRow& group) {
  std::vector<std::optional<EffectiveRole>> out;
  member_effective_roles(table, group, out);
  return out;
}

void member_effective_roles(const FolderRoleTable& table, const GroupRow& group,
                            std::vector<std::optional<EffectiveRole>>& out) {
  out.clear();
  if (table.roles.empty()) {
    // No roles: one empty entry per member, still in member order.
    out.resize(group.members.size());
    return;
  }
  out.reserve(group.members.size());
  for (size_t mi = 0; mi < group.members.size(); ++mi)
    out.push_back(member_effective_role(table, group.group_id, mi));
}

std::optional<MemberFolderRole> member_folder_role(const FolderRoleTable& table,
                                                   uint64_t group_index, size_t member_index) {
  auto role = member_effective_role(table, group_index, member_index);
  if (!role) return std::nullopt;
  // The path is read from the role's entry; an id missing from the table yields none.
  const FolderRoleEntry* entry = find_role(table, role->role_id);
  if (entry == nullptr) return std::nullopt;
  return MemberFolderRole{role->kind, role->role_id, entry->path, role->rank};
}

std::vector<FolderRoleRowDto> list_folder_roles_impl(const FolderRoleTable& table,
                                                     const std::vector<GroupRow>& groups) {
  std::vector<FolderRoleRowDto> rows;
  // Maps each role id to its row, so a governing role's counts can be found without a scan.
  std::unordered_map<uint64_t, size_t> row_of;
  for (const FolderRoleEntry& r : table.roles) {
    row_of.emplace(r.role_id, rows.size());
    rows.push_back(FolderRoleRowDto{r.role_id, r.kind, r.path, r.rank, 0, 0});
  }
  // Without member folders or roles, the rows keep zero counts.
  if (!table.member_folders || table.roles.empty()) return rows;
  const auto by_folder = roles_by_folder(table);
  const MemberFolders& folders = *table.member_folders;
  // The rows already counted in the current group. For example, three members under one role add 3
  // to member_count but only 1 to group_count.
  std::set<size_t> seen_in_group;
  for (size_t gi = 0; gi < groups.size() && gi < folders.member_folder.size(); ++gi) {
    seen_in_group.clear();
    const std::vector<uint32_t>& row = folders.member_folder[gi];
    for (size_t mi = 0; mi < groups[gi].members.size() && mi < row.size(); ++mi) {
      if (row[mi] == MemberFolders::kAbsent) continue;
      const auto& role = by_folder[row[mi]];
      if (!role) continue;
      // The ids in by_folder come from table.roles, so at() always finds a row here.
      const size_t r = row_of.at(role->role_id);
      ++rows[r].member_count;
      if (seen_in_group.insert(r).second) ++rows[r].group_count;
    }
  }
  return rows;
}

Result<void, CommandError> remove_folder_role_impl(FolderRoleTable& table, uint64_t role_id) {
  // Checked first, so an unknown id is an error and the revision is not bumped.
  if (find_role(table, role_id) == nullptr) return err(RoleNotFound{role_id});
  std::erase_if(table.roles, [&](const FolderRoleEntry& r) { return r.role_id == role_id; });
  ++table.role_revision;
  return {};
}

Result<void, CommandError> set_preferred_rank_impl(FolderRoleTable& table, uint64_t role_id,
                                                   uint32_t rank) {
  bool found = false;
  // Every entry with the id is updated, whatever its kind; a non-Preferred rank is still reported
  // as 0 by lookup_effective_role.
  for (FolderRoleEntry& r : table.roles) {
    if (r.role_id != role_id) continue;
    r.rank = rank;
    found = true;
  }
  if (!found) return err(RoleNotFound{role_id});
  ++table.role_revision;
  return {};
}

}  // namespace quendry::review
