// Folder roles of one review: the table, adding a role, and which role governs a member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/command_error.h"
#include "app/records/review_records.h"
#include "app/review/enums.h"
#include "app/review/model.h"
#include "app/review/path_text.h"
#include "engine/platform/result.h"

namespace quendry::review {

// The demo library's root; roles there are judged on texts, never on disk.
inline constexpr std::string_view kDemoRoot = "/mock-library";

struct FolderRoleEntry {
  std::string path;  // canonical folder (real library) or the target text (demo library)
  uint64_t role_id = 0;
  uint32_t rank = 0;  // lower is stronger; meaningful for Preferred
  FolderRole kind = FolderRole::Protected;

  bool operator==(const FolderRoleEntry&) const = default;
};

// The folder of every member, resolved once when the first role is added and never refreshed,
// so that folders moved on disk later keep the role they had. Distinct folder texts are stored
// once; members refer to them by index.
struct MemberFolders {
  static constexpr uint32_t kAbsent = UINT32_MAX;
  std::vector<std::string> folders;
  std::vector<std::vector<uint32_t>> member_folder;  // per group, per member: index or kAbsent

  bool operator==(const MemberFolders&) const = default;
};

struct FolderRoleTable {
  std::vector<FolderRoleEntry> roles;  // in the order added; no two have equal paths
  std::optional<MemberFolders> member_folders;
  std::optional<std::string> demo_root;
  uint64_t next_role_id = 1;
  uint64_t role_revision = 0;

  bool operator==(const FolderRoleTable&) const = default;
};

// The table of a demo review (its root set, nothing resolved on disk).
FolderRoleTable demo_folder_role_table();

struct EffectiveRole {
  uint64_t role_id = 0;
  uint32_t rank = 0;  // the role's rank for Preferred, 0 otherwise
  FolderRole kind = FolderRole::Protected;

  bool operator==(const EffectiveRole&) const = default;
};

// Adds a role after the containment, existence and duplicate checks; the table is untouched on
// any refusal. The first successful add builds the member folders.
Result<FolderRoleDto, CommandError> add_folder_role_impl(FolderRoleTable& table,
                                                         const std::vector<GroupRow>& groups,
                                                         std::string_view library_root,
                                                         std::string_view target, FolderRole kind);

// Clears every Remove mark (any origin, dismissed groups too) of a member now governed by a
// Protected role; the undo history is deliberately left alone. Answers the number cleared.
uint64_t clear_protected_removals(std::vector<GroupRow>& groups, const FolderRoleTable& table);

// The role governing a folder: deepest Protected, else deepest NeverAutoMark, else the best
// Preferred (lowest rank, then deeper, then lower id).
std::optional<EffectiveRole> lookup_effective_role(const std::vector<FolderRoleEntry>& roles,
                                                   std::string_view member_folder);

// The resolved folder of one member, or none (no folders yet, index outside, unresolved).
std::optional<std::string_view> member_folder_path(const FolderRoleTable& table,
                                                   uint64_t group_index, size_t member_index);

std::optional<EffectiveRole> member_effective_role(const FolderRoleTable& table,
                                                   uint64_t group_index, size_t member_index);

// One entry per member of the group, in member order.
std::vector<std::optional<EffectiveRole>> member_effective_roles(const FolderRoleTable& table,
                                                                 const GroupRow& group);
// The same into `out`, whose storage is reused.
void member_effective_roles(const FolderRoleTable& table, const GroupRow& group,
                            std::vector<std::optional<EffectiveRole>>& out);

// The member's role as the member record shows it.
std::optional<MemberFolderRole> member_folder_role(const FolderRoleTable& table,
                                                   uint64_t group_index, size_t member_index);

// One row per role in table order, with the members and groups it governs.
std::vector<FolderRoleRowDto> list_folder_roles_impl(const FolderRoleTable& table,
                                                     const std::vector<GroupRow>& groups);

// Drops every entry with this id; marks, other ranks and member folders stay.
Result<void, CommandError> remove_folder_role_impl(FolderRoleTable& table, uint64_t role_id);

// Replaces the rank of the entry with this id, whatever its kind.
Result<void, CommandError> set_preferred_rank_impl(FolderRoleTable& table, uint64_t role_id,
                                                   uint32_t rank);

}  // namespace quendry::review
