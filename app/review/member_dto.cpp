// Member and group detail records.
#include "app/review/member_dto.h"

namespace quendry::review {

MemberDto member_dto_of(const ReviewMember& m, std::optional<MemberFolderRole> folder_role) {
  MemberDto dto;
  dto.item_id = m.item_id;
  dto.path = m.path;
  dto.size_bytes = m.size_bytes;
  dto.mtime_unix = m.mtime;
  dto.mark = m.mark;
  dto.mark_origin = m.mark_origin;
  dto.pinned = m.pinned;
  // The folder role is taken by value and moved in, so the caller's optional is not copied.
  dto.folder_role = std::move(folder_role);
  dto.keep_reason = m.keep_reason;
  dto.has_file_id = m.has_file_id;
  dto.verified = m.verified;
  dto.unverified_reason = m.unverified_reason;
  dto.width = m.width;
  dto.height = m.height;
  // captured_unix is set only when a capture time exists; otherwise it keeps its default.
  if (m.captured_ns) dto.captured_unix = captured_unix_of(*m.captured_ns);
  return dto;
}

GroupDetailDto group_detail_of(const FolderRoleTable& table, const GroupRow& group) {
  GroupDetailDto dto;
  dto.group_id = group.group_id;
  dto.perceptual_tier = group.perceptual_tier;
  dto.contract_tier = group.contract_tier;
  dto.promoted = group.promoted;
  dto.dismissed = group.dismissed;
  dto.members.reserve(group.members.size());
  // Folder roles are looked up by group id and member position, so the members must be read in
  // review order for each member to get its own role.
  for (size_t i = 0; i < group.members.size(); ++i)
    dto.members.push_back(
        member_dto_of(group.members[i], member_folder_role(table, group.group_id, i)));
  dto.edges.reserve(group.edges.size());
  for (const ReviewEdge& e : group.edges)
    dto.edges.push_back(EdgeDto{e.a_item_id, e.b_item_id, e.tier, e.hamming, e.rotation});
  return dto;
}

}  // namespace quendry::review
