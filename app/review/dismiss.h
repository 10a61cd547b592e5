// Dismissals: the records, their JSON text, dismissing and undismissing groups, and re-applying
// dismissals to a newly built review. Pure: the file that holds them is app/review/store's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/command_error.h"
#include "app/records/review_records.h"
#include "app/review/folder_roles.h"
#include "app/review/model.h"
#include "engine/platform/result.h"

namespace quendry::review {

// The identity of one member of a dismissed group; lists of them are kept sorted.
struct MemberFingerprint {
  std::string file_id;
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;

  auto operator<=>(const MemberFingerprint&) const = default;
  bool operator==(const MemberFingerprint&) const = default;
};
using FingerprintList = std::vector<MemberFingerprint>;

struct DismissalRecord {
  FingerprintList member_fingerprints;
  std::string pipeline_id;
  bool promoted = false;
  bool complete = false;
  uint64_t dismissed_at_unix = 0;

  bool operator==(const DismissalRecord&) const = default;
};

// The records as the file holds them: pretty-printed, two-space indentation, no final newline.
std::string serialize_dismissals(const std::vector<DismissalRecord>& records);
// Parses the file's text; none when it is not a valid record array.
std::optional<std::vector<DismissalRecord>> parse_dismissals(std::string_view text);

// A member's fingerprint: the engine's identity-table entry with a file id, else none.
std::optional<MemberFingerprint> member_fingerprint_of(const MemberIdentityTable& identities,
                                                       const ReviewMember& member);
// The demo library's: "mock-fid-{item_id}" for a member with a stable id.
std::optional<MemberFingerprint> demo_fingerprint_of(const ReviewMember& member);

// The sorted list when every member has a fingerprint, else none.
std::optional<FingerprintList> group_fingerprints(
    const std::vector<std::optional<MemberFingerprint>>& members);
// The sorted fingerprints of the members that have one.
FingerprintList present_fingerprints(const std::vector<std::optional<MemberFingerprint>>& members);

// Dismisses every group that a complete record of this pipeline and promotion state names
// exactly; records are neither consumed nor changed.
void apply_dismissals(std::vector<GroupRow>& groups,
                      const std::vector<std::optional<FingerprintList>>& lists,
                      const std::vector<DismissalRecord>& records, std::string_view pipeline_id);

// A dismiss or undismiss applied to the groups and the records: the group's detail, and whether
// the records changed (so the file that holds them must be saved).
struct DismissalEdit {
  GroupDetailDto detail;
  bool records_changed = false;
};

// Dismisses a group: its marks and pins are cleared and a record naming its members is added.
// Dismissing a dismissed group changes nothing.
Result<DismissalEdit, CommandError> dismiss_group_in(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, std::vector<DismissalRecord>& records,
    const FolderRoleTable& roles, uint64_t now_unix);
// Shows a dismissed group again and drops the records of this pipeline that name its files,
// whether made before or after verifying: no later scan dismisses it again or calls it back.
Result<DismissalEdit, CommandError> undismiss_group_in(std::vector<GroupRow>& groups,
                                                       uint64_t group_index,
                                                       const FingerprintList& fingerprints,
                                                       std::string_view pipeline_id,
                                                       std::vector<DismissalRecord>& records,
                                                       const FolderRoleTable& roles);

// active: the groups dismissed. dismissed_before_rescan: the groups not dismissed whose files a
// record made for a verified group names (a new review builds every group unverified, so such a
// record re-applies to none of them), counted and named by id. stale_records: the records that name
// no group's files, neither with that group's promotion nor made for a verified group; an
// incomplete record, or one of another pipeline, is always stale.
DismissalSummaryDto dismissal_summary_impl(const std::vector<GroupRow>& groups,
                                           const std::vector<std::optional<FingerprintList>>& lists,
                                           const std::vector<DismissalRecord>& records,
                                           std::string_view pipeline_id);

}  // namespace quendry::review
