// Reply records of the review: group detail with members and edges, mark changes, summaries,
// folder roles and rollup, the removals view and the series list.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/records/wire_enums.h"

namespace quendry {

// The effective folder role of a member, written {"kind", role_id, display_path[, rank]}:
// `rank` is written only for a Preferred role and ignored for the other two kinds.
struct MemberFolderRole {
  FolderRole kind = FolderRole::Protected;
  std::uint64_t role_id = 0;
  std::string display_path;
  std::uint32_t rank = 0;
  bool operator==(const MemberFolderRole&) const = default;
};

struct MemberDto {
  std::uint64_t item_id = 0;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::int64_t mtime_unix = 0;
  std::optional<Mark> mark;
  std::optional<MarkOrigin> mark_origin;  // none for unmarked and for promotion's marks
  bool pinned = false;
  std::optional<MemberFolderRole> folder_role;
  std::optional<std::string> keep_reason;
  bool has_file_id = false;
  std::optional<bool> verified;  // none while no byte verification was made
  std::optional<std::string> unverified_reason;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::int64_t> captured_unix;
  bool operator==(const MemberDto&) const = default;
};

// Whole seconds of a capture time in nanoseconds, truncated toward zero (-1.5 s gives -1).
constexpr std::int64_t captured_unix_of(std::int64_t captured_ns) {
  return captured_ns / 1'000'000'000;
}

struct EdgeDto {
  std::uint64_t a_item_id = 0;
  std::uint64_t b_item_id = 0;
  PerceptualTier tier = PerceptualTier::LooksIdentical;
  std::uint16_t hamming = 0;
  std::string rotation;  // degrees in decimal, e.g. "0", "90"
  bool operator==(const EdgeDto&) const = default;
};

// A Hamming distance held at the edge's 16-bit limit: 65,535 when larger.
constexpr std::uint16_t clamp_hamming(std::uint64_t distance) {
  return distance > std::numeric_limits<std::uint16_t>::max()
             ? std::numeric_limits<std::uint16_t>::max()
             : static_cast<std::uint16_t>(distance);
}

struct GroupDetailDto {
  std::uint64_t group_id = 0;
  PerceptualTier perceptual_tier = PerceptualTier::LooksIdentical;
  ContractTier contract_tier = ContractTier::Similar;
  bool promoted = false;
  bool dismissed = false;
  std::vector<MemberDto> members;  // group member order
  std::vector<EdgeDto> edges;      // group edge order
  bool operator==(const GroupDetailDto&) const = default;
};

// The answer of dismiss_group and undismiss_group: the group's detail, written as its members,
// and one member after them, `save_error`: why the change could not be written to the library's
// dismissal file (it then holds only until the next scan or until the program closes), null when
// nothing failed.
struct DismissalChangeDto {
  GroupDetailDto detail;
  std::optional<std::string> save_error;
  bool operator==(const DismissalChangeDto&) const = default;
};

struct MarkChangeDto {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  std::optional<Mark> mark;  // after the replay
  std::uint32_t undo_depth = 0;
  std::uint32_t redo_depth = 0;
  bool operator==(const MarkChangeDto&) const = default;
};

struct DecisionSummary {
  std::uint64_t groups_total = 0;
  std::uint64_t groups_with_marks = 0;
  std::uint64_t removals_marked = 0;
  std::uint64_t removal_bytes = 0;
  std::uint64_t skipped_invalid = 0;
  bool operator==(const DecisionSummary&) const = default;
};

// A dismissal or undismissal whose save to the library's dismissal file failed: it holds until
// the program closes, and a rescan does not know it. Kept until a later save succeeds (the file
// then holds every change), or until the group is changed back to what the file says.
struct UnsavedDismissalDto {
  std::uint64_t group_id = 0;
  bool dismissed = false;  // the change was a dismissal (else an undismissal)
  std::string cause;       // why the save failed
  bool operator==(const UnsavedDismissalDto&) const = default;
};

struct DismissalSummaryDto {
  std::uint64_t active = 0;
  std::uint64_t stale_records = 0;
  // The changes not in the file, by group id.
  std::vector<UnsavedDismissalDto> unsaved = {};
  // Groups not dismissed now that the person dismissed after verifying them, in an earlier review
  // of the same files: a new review builds them unverified, so their records do not re-apply.
  std::uint64_t dismissed_before_rescan = 0;
  // Those groups' ids, ascending, so that the page can name them.
  std::vector<std::uint64_t> dismissed_before_rescan_group_ids = {};
  bool operator==(const DismissalSummaryDto&) const = default;
};

struct GroupViewResultDto {
  std::uint64_t visible_groups = 0;
  std::uint64_t view_revision = 0;
  bool operator==(const GroupViewResultDto&) const = default;
};

struct BulkRuleSummary {
  std::uint64_t groups_touched = 0;
  std::uint64_t marks_set = 0;
  std::uint64_t groups_skipped_leave_one = 0;
  std::uint64_t groups_skipped_pinned_conflict = 0;
  std::uint64_t groups_skipped_dismissed = 0;
  std::uint64_t groups_skipped_scope = 0;
  std::uint64_t groups_skipped_protected = 0;
  std::uint64_t groups_skipped_missing_dimensions = 0;
  std::uint64_t survivors_pinned_respected = 0;
  std::uint64_t members_spared_series_leave_one = 0;
  bool dry_run = false;
  // A rule run: the automatic pre-marks (or rule marks standing in for them) that it re-decides.
  // Clearing rule marks: the cleared marks that stood in for automatic pre-marks, whose members
  // are left unmarked.
  std::uint64_t auto_premarks_taken = 0;
  bool operator==(const BulkRuleSummary&) const = default;
};

struct FolderRoleDto {
  std::uint64_t role_id = 0;
  FolderRole role = FolderRole::Protected;
  std::string display_path;
  std::uint32_t rank = 0;
  bool operator==(const FolderRoleDto&) const = default;
};

struct FolderRoleRowDto {
  std::uint64_t role_id = 0;
  FolderRole role = FolderRole::Protected;
  std::string display_path;
  std::uint32_t rank = 0;
  std::uint64_t member_count = 0;
  std::uint64_t group_count = 0;
  bool operator==(const FolderRoleRowDto&) const = default;
};

struct FolderRollupRowDto {
  std::uint64_t folder_id = 0;  // index in the review's sorted folder table
  std::string display_path;
  std::uint64_t group_count = 0;
  std::uint64_t member_count = 0;
  std::uint64_t bytes = 0;
  bool operator==(const FolderRollupRowDto&) const = default;
};

struct RemovalRowDto {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::int64_t mtime_ns = 0;
  std::string keeper_path;
  std::uint64_t keeper_size_bytes = 0;
  std::int64_t delta_bytes = 0;  // keeper_size_bytes - size_bytes
  bool operator==(const RemovalRowDto&) const = default;
};

struct RemovalsViewDto {
  std::uint64_t total_rows = 0;
  std::vector<RemovalRowDto> rows;
  bool operator==(const RemovalsViewDto&) const = default;
};

// The fifteen MemberDto fields, then the two capture-time fields.
struct SeriesMemberDto {
  MemberDto member;
  std::int64_t captured_ns = 0;
  std::int64_t delta_from_lead_ms = 0;
  bool operator==(const SeriesMemberDto&) const = default;
};

struct SeriesDto {
  std::string series_key;
  std::uint64_t group_id = 0;
  std::uint64_t lead_item_id = 0;
  bool collapsed = false;
  std::uint64_t raw_jpeg_excluded = 0;
  std::vector<SeriesMemberDto> members;  // capture order
  bool operator==(const SeriesDto&) const = default;
};

struct SeriesListDto {
  std::string algo_version;
  std::int64_t window_ns = 0;
  std::uint32_t min_size = 0;
  std::string raw_jpeg_mode;
  std::vector<SeriesDto> series;
  std::uint64_t stale_records = 0;
  bool operator==(const SeriesListDto&) const = default;
};

// The audit report's accounting, filled by the review model.
struct ReportAccounting {
  std::uint64_t reclaimable_bytes = 0;
  std::uint64_t reclaimable_files = 0;
  std::uint64_t needs_verification_bytes = 0;
  std::uint64_t needs_verification_files = 0;
  std::uint64_t dismissed_bytes = 0;
  std::uint64_t dismissed_groups = 0;
  std::uint64_t protected_bytes = 0;
  std::uint64_t protected_files = 0;
  std::uint64_t skipped_invalid = 0;
  std::uint64_t plan_ineligible_groups = 0;
  bool operator==(const ReportAccounting&) const = default;
};

}  // namespace quendry
