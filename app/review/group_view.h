// The group list: the folder table, the filtered and sorted view, representative ids and the
// binary group-window record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/argument_records.h"
#include "app/review/model.h"

namespace quendry::review {

// The text before the last '/' or '\'; empty when that is the first character; the whole text
// when there is none. Compared byte for byte everywhere.
std::string_view parent_folder(std::string_view path);

// Distinct parent folders among the group's members (the low 16 bits of the count).
uint16_t distinct_folder_count(const GroupRow& group);

// What a review's group list needs that cannot change while the review lives, built once with
// the review: the sorted distinct parent folders (a folder's id is its position) and, per group,
// its sizes and folder count, its members' folder ids and lower-cased paths. The per-member data
// is stored flat (one buffer for all lower-cased paths) so a path query scans memory in order.
struct FolderTable {
  std::vector<std::string> folders;
  std::vector<uint64_t> total_bytes;    // per group
  std::vector<uint64_t> largest;        // per group
  std::vector<uint16_t> folder_count;   // per group
  std::vector<size_t> first_member;     // per group, plus one past the last member
  std::vector<uint32_t> member_folder;  // per member of every group, in review order
  std::string lowered;                  // every member's lower-cased path, back to back
  std::vector<size_t> lowered_begin;    // per member, plus the end of the buffer

  // Whether the per-group data describes exactly these groups (same count and members).
  bool describes(const std::vector<GroupRow>& groups) const;
  std::string_view lowered_path(size_t member) const {
    return std::string_view(lowered).substr(lowered_begin[member],
                                            lowered_begin[member + 1] - lowered_begin[member]);
  }
};

FolderTable build_folder_table(const std::vector<GroupRow>& groups);

// The indices of the visible groups in view order (ties keep review order). Never fails.
std::vector<uint64_t> group_view_impl(const std::vector<GroupRow>& groups, const FolderTable& table,
                                      const GroupViewDto& view);

struct RepresentativeIds {
  std::array<uint64_t, 4> ids{};
  uint16_t count = 0;
  bool operator==(const RepresentativeIds&) const = default;
};
RepresentativeIds representative_item_ids(const GroupRow& group);

inline constexpr uint32_t kGroupWindowMagic = 0x42564757;
inline constexpr uint16_t kGroupWindowVersion = 3;
inline constexpr size_t kGroupWindowHeaderBytes = 32;
inline constexpr size_t kGroupWindowRowBytes = 96;

// The header and rows start' .. end of the view (or of review order without a view), exactly
// 32 + 96 × rows bytes. Rows show the groups' current marks and flags.
std::vector<uint8_t> write_group_window(const std::vector<GroupRow>& groups,
                                        const std::optional<std::vector<uint64_t>>& view_order,
                                        uint64_t start, uint32_t count);
// The same, with the folder counts taken from the review's table (built from these groups)
// instead of from every member's path: a window then reads no path text.
std::vector<uint8_t> write_group_window(const std::vector<GroupRow>& groups,
                                        const FolderTable& table,
                                        const std::optional<std::vector<uint64_t>>& view_order,
                                        uint64_t start, uint32_t count);

// Larger wasted bytes first, equal ones by lower group id.
std::vector<const GroupRow*> warm_up_order(std::vector<const GroupRow*> groups);

// The saturating sum of the members' sizes, and the largest size.
uint64_t total_bytes_of(const GroupRow& group);
uint64_t largest_of(const GroupRow& group);

}  // namespace quendry::review
