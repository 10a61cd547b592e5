// The member and group records the page receives, built from the review's rows.
#pragma once

#include <optional>

#include "app/records/review_records.h"
#include "app/review/folder_roles.h"
#include "app/review/model.h"

namespace quendry::review {

// The member's fields one to one; captured_unix is the capture time in whole seconds,
// truncated toward zero.
MemberDto member_dto_of(const ReviewMember& member, std::optional<MemberFolderRole> folder_role);

// The group with every member (each with its folder role) and every edge, in their orders.
GroupDetailDto group_detail_of(const FolderRoleTable& table, const GroupRow& group);

}  // namespace quendry::review
