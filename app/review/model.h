// The review's groups and members: the state every review operation reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/review/enums.h"

namespace quendry::review {

// One file of a group. Item ids are unique in the review and start at 1 (0 is never an id).
struct ReviewMember {
  uint64_t item_id = 0;
  std::string path;
  uint64_t size_bytes = 0;
  int64_t mtime = 0;  // whole seconds since 1970
  std::optional<int64_t> captured_ns;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<Mark> mark;               // none: no mark
  std::optional<MarkOrigin> mark_origin;  // none: no mark, or promotion's automatic mark
  bool auto_marked = false;               // true only for promotion's automatic marks
  // A Rule mark that took the place of an automatic pre-mark: clearing the rule's marks leaves
  // the member unmarked, and says so. False with every other mark.
  bool rule_over_auto_mark = false;
  std::optional<std::string> keep_reason;
  bool pinned = false;
  bool has_file_id = false;
  std::optional<bool> verified;
  std::optional<std::string> unverified_reason;

  bool operator==(const ReviewMember&) const = default;
};

// One match edge of a group, copied into the group detail as it stands.
struct ReviewEdge {
  uint64_t a_item_id = 0;
  uint64_t b_item_id = 0;
  uint16_t hamming = 0;
  PerceptualTier tier = PerceptualTier::LooksIdentical;
  std::string rotation;  // degrees, in decimal

  bool operator==(const ReviewEdge&) const = default;
};

// One duplicate group. Groups are built with the review and never added or removed; group_id
// equals the group's index in the review's list, which every lookup by id relies on.
struct GroupRow {
  std::vector<ReviewMember> members;
  std::vector<ReviewEdge> edges;
  uint64_t group_id = 0;
  uint16_t max_hamming = 0;
  PerceptualTier perceptual_tier = PerceptualTier::LooksIdentical;
  ContractTier contract_tier = ContractTier::Similar;
  bool promoted = false;
  bool dismissed = false;

  bool operator==(const GroupRow&) const = default;
};

// What the engine recorded about a member's file when it scanned it.
struct MemberIdentity {
  std::string path;
  std::optional<std::string> file_id;  // the stable file id "<volume>:<inode>" (file_id.h)
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;
};

// The engine's member identity table, by item id; built once with the review.
using MemberIdentityTable = std::unordered_map<uint64_t, MemberIdentity>;

// Burst-series parameters of one review; the back end clamps them when they are set.
struct SeriesParams {
  uint64_t window_ns = 10'000'000'000;
  uint32_t min_size = 3;

  bool operator==(const SeriesParams&) const = default;
};

// The group with this id, or null when the id is not below the number of groups.
inline GroupRow* find_group(std::vector<GroupRow>& groups, uint64_t group_id) {
  return group_id < groups.size() ? &groups[group_id] : nullptr;
}
inline const GroupRow* find_group(const std::vector<GroupRow>& groups, uint64_t group_id) {
  return group_id < groups.size() ? &groups[group_id] : nullptr;
}

// The index of the member with this item id, or none.
std::optional<size_t> member_index(const GroupRow& group, uint64_t item_id);

}  // namespace quendry::review
