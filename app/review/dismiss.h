// Dismissals: the per-library dismissal file, dismissing and undismissing groups, and
// re-applying dismissals to a newly built review.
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
#include "crates/platform/result.h"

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

struct DismissalStore {
  std::vector<DismissalRecord> records;
  std::optional<std::string> path;
  // Set when an unreadable file could not be moved aside: saving would destroy it, so saves
  // are refused with this text for the life of the store.
  std::optional<std::string> save_blocked;

  bool operator==(const DismissalStore&) const = default;
};

// Files larger than this are treated as unreadable rather than parsed.
inline constexpr uint64_t kMaxDismissalFileBytes = 64ull << 20;

// <settings>/dismissals/<first 16 hex digits of SHA-256(key)>.json
std::string dismissals_path(std::string_view settings_folder, std::string_view library_key);
// Keyed by the root folder's stable file id; "cannot stat library root {}: {}" on failure.
Result<std::string, std::string> library_dismissals_path(std::string_view settings_folder,
                                                         std::string_view library_root);

// A missing file gives an empty store. A file that exists but cannot be read or parsed is moved
// aside ("<name>.unreadable-<unix time>") with a line on standard error, and the store starts
// empty; its original bytes are never overwritten.
DismissalStore load_dismissal_records(const std::string& path);

// The records as the file holds them: pretty-printed, two-space indentation, no final newline.
std::string serialize_dismissals(const std::vector<DismissalRecord>& records);
// Parses the file's text; none when it is not a valid record array.
std::optional<std::vector<DismissalRecord>> parse_dismissals(std::string_view text);

// Replaces the file atomically (temporary file beside it, fsync, rename, fsync of the folder).
// Answers the error text on failure; the previous file is then left as it was.
Result<void, std::string> save_dismissals(const DismissalStore& store);

// A member's fingerprint: the engine's identity-table entry with a file id, else none.
std::optional<MemberFingerprint> member_fingerprint_of(const MemberIdentityTable& identities,
                                                       const ReviewMember& member);
// The demo library's: "mock-fid-{item_id}" for a member with a stable id.
std::optional<MemberFingerprint> mock_fingerprint_of(const ReviewMember& member);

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

Result<GroupDetailDto, CommandError> dismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles,
    uint64_t now_unix);

Result<GroupDetailDto, CommandError> undismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles);

DismissalSummaryDto dismissal_summary_impl(const std::vector<GroupRow>& groups,
                                           const std::vector<std::optional<FingerprintList>>& lists,
                                           const std::vector<DismissalRecord>& records,
                                           std::string_view pipeline_id);

}  // namespace quendry::review
