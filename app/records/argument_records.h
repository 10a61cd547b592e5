// The structured command arguments: the group view and the keep-preference rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/wire_enums.h"

namespace quendry {

struct SortPair {
  GroupSortKey key = GroupSortKey::Default;
  SortDirection direction = SortDirection::Asc;
  bool operator==(const SortPair&) const = default;
};

// The group list's order and filters. An empty sort keeps model order.
struct GroupViewDto {
  std::vector<SortPair> sort;
  std::optional<TierFilter> tier_filter;
  std::optional<MarkFilter> mark_filter;
  std::optional<std::string> path_query;
  std::optional<std::uint64_t> min_group_bytes;
  std::optional<std::uint64_t> folder_id;
  bool operator==(const GroupViewDto&) const = default;
};

struct BulkRuleDto {
  std::vector<KeepPreference> keep;  // priority order; may be empty, may repeat
  RuleScope scope = RuleScope::All;
  bool dry_run = false;
  bool operator==(const BulkRuleDto&) const = default;
};

}  // namespace quendry
