// Removals view, folder rollup, report accounting and cache-file order.
#include "app/review/removals.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "app/review/series.h"
#include "app/review/wide_int.h"

namespace quendry::review {
namespace {

uint64_t add_saturating(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

int64_t difference_saturating(uint64_t keeper, uint64_t removed) {
  const Int128 d = static_cast<Int128>(keeper) - static_cast<Int128>(removed);
  if (d > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (d < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// One removal as the sort sees it; the row itself is built only when it is answered.
struct RemovalKey {
  uint64_t size = 0;
  int64_t delta = 0;
  uint64_t group_id = 0;
  uint64_t item_id = 0;
  uint32_t group = 0;
  uint32_t member = 0;
  uint32_t keeper = 0;
};

}  // namespace

RemovalsViewDto removals_view_impl(const std::vector<GroupRow>& groups, uint64_t start,
                                   uint32_t count, RemovalsSortKey sort) {
  std::vector<RemovalKey> keys;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const GroupRow& g = groups[gi];
    if (g.dismissed) continue;
    std::optional<size_t> keeper;
    bool any_removed = false;
    for (size_t i = 0; i < g.members.size(); ++i) {
      if (g.members[i].mark == Mark::Remove) {
        any_removed = true;
      } else if (!keeper || g.members[i].size_bytes >= g.members[*keeper].size_bytes) {
        keeper = i;  // the last of equal largest
      }
    }
    if (!any_removed || !keeper) continue;
    const uint64_t keeper_size = g.members[*keeper].size_bytes;
    for (size_t i = 0; i < g.members.size(); ++i) {
      const ReviewMember& m = g.members[i];
      if (m.mark != Mark::Remove) continue;
      keys.push_back(RemovalKey{m.size_bytes, difference_saturating(keeper_size, m.size_bytes),
                                g.group_id, m.item_id, static_cast<uint32_t>(gi),
                                static_cast<uint32_t>(i), static_cast<uint32_t>(*keeper)});
    }
  }
  RemovalsViewDto dto;
  dto.total_rows = keys.size();
  const uint64_t first = std::min<uint64_t>(start, keys.size());
  const uint64_t end =
      first + std::min<uint64_t>(std::min(count, kMaxRemovalRows), keys.size() - first);
  if (first == end) return dto;

  auto ids = [](const RemovalKey& a, const RemovalKey& b) {
    if (a.group_id != b.group_id) return a.group_id < b.group_id;
    return a.item_id < b.item_id;
  };
  auto path_of = [&](const RemovalKey& k) -> std::string_view {
    return groups[k.group].members[k.member].path;
  };
  auto less = [&](const RemovalKey& a, const RemovalKey& b) {
    switch (sort) {
      case RemovalsSortKey::SizeDesc:
        if (a.size != b.size) return a.size > b.size;
        break;
      case RemovalsSortKey::SizeAsc:
        if (a.size != b.size) return a.size < b.size;
        break;
      case RemovalsSortKey::PathAsc: {
        const int c = path_of(a).compare(path_of(b));
        if (c != 0) return c < 0;
        break;
      }
      case RemovalsSortKey::DeltaDesc:
        if (a.delta != b.delta) return a.delta > b.delta;
        break;
      case RemovalsSortKey::GroupId:
        break;
    }
    return ids(a, b);
  };
  // The order is total (group and item ids are unique), so sorting only up to the window's end
  // gives the same rows as a full stable sort.
  std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(end), keys.end(),
                    less);
  dto.rows.reserve(end - first);
  for (uint64_t p = first; p < end; ++p) {
    const RemovalKey& k = keys[p];
    const GroupRow& g = groups[k.group];
    const ReviewMember& m = g.members[k.member];
    const ReviewMember& keeper = g.members[k.keeper];
    dto.rows.push_back(RemovalRowDto{g.group_id, m.item_id, m.path, m.size_bytes,
                                     seconds_to_ns_saturating(m.mtime), keeper.path,
                                     keeper.size_bytes, k.delta});
  }
  return dto;
}

std::vector<FolderRollupRowDto> folder_rollup_impl(const std::vector<GroupRow>& groups,
                                                   const FolderTable& table) {
  struct Tally {
    uint64_t groups = 0;
    uint64_t members = 0;
    uint64_t bytes = 0;
    uint64_t last_group = 0;
    bool counted = false;
  };
  std::vector<Tally> tallies(table.folders.size());
  const bool cached = table.groups.size() == groups.size();
  std::unordered_map<std::string_view, uint32_t> id_of;
  if (!cached)
    for (size_t i = 0; i < table.folders.size(); ++i)
      id_of.emplace(table.folders[i], static_cast<uint32_t>(i));
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const GroupRow& g = groups[gi];
    for (size_t mi = 0; mi < g.members.size(); ++mi) {
      size_t id = 0;
      if (cached && mi < table.groups[gi].member_folder_ids.size()) {
        id = table.groups[gi].member_folder_ids[mi];
      } else {
        auto it = id_of.find(parent_folder(g.members[mi].path));
        if (it == id_of.end()) continue;
        id = it->second;
      }
      Tally& t = tallies[id];
      ++t.members;
      t.bytes = add_saturating(t.bytes, g.members[mi].size_bytes);
      if (!t.counted || t.last_group != g.group_id) ++t.groups;
      t.counted = true;
      t.last_group = g.group_id;
    }
  }
  std::vector<FolderRollupRowDto> rows;
  for (size_t id = 0; id < tallies.size(); ++id) {
    const Tally& t = tallies[id];
    if (t.members == 0) continue;
    rows.push_back(FolderRollupRowDto{id, table.folders[id], t.groups, t.members, t.bytes});
  }
  std::sort(rows.begin(), rows.end(), [](const FolderRollupRowDto& a, const FolderRollupRowDto& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.folder_id < b.folder_id;
  });
  return rows;
}

ReportAccounting report_accounting_impl(const std::vector<GroupRow>& groups,
                                        const FolderRoleTable& roles, uint64_t skipped_invalid) {
  ReportAccounting a;
  a.skipped_invalid = skipped_invalid;
  for (const GroupRow& g : groups) {
    if (g.dismissed) {
      ++a.dismissed_groups;
      for (const ReviewMember& m : g.members)
        a.dismissed_bytes = add_saturating(a.dismissed_bytes, m.size_bytes);
      continue;
    }
    const auto member_roles = member_effective_roles(roles, g);
    uint64_t removed_bytes = 0;
    uint64_t removed = 0;
    bool removes_protected = false;
    for (size_t i = 0; i < g.members.size(); ++i) {
      const ReviewMember& m = g.members[i];
      const bool is_protected = member_roles[i] && member_roles[i]->kind == FolderRole::Protected;
      if (is_protected) {
        ++a.protected_files;
        a.protected_bytes = add_saturating(a.protected_bytes, m.size_bytes);
      }
      if (m.mark == Mark::Remove) {
        ++removed;
        removed_bytes = add_saturating(removed_bytes, m.size_bytes);
        removes_protected = removes_protected || is_protected;
      }
    }
    if (removed == 0) continue;
    if (g.promoted && !removes_protected) {
      a.reclaimable_bytes = add_saturating(a.reclaimable_bytes, removed_bytes);
      a.reclaimable_files += removed;
      continue;
    }
    ++a.plan_ineligible_groups;
    if (!g.promoted) {
      a.needs_verification_bytes = add_saturating(a.needs_verification_bytes, removed_bytes);
      a.needs_verification_files += removed;
    }
  }
  return a;
}

std::vector<CacheFileRecord> cache_file_order(std::vector<CacheFileRecord> records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const CacheFileRecord& a, const CacheFileRecord& b) {
                     return a.last_write < b.last_write;
                   });
  return records;
}

}  // namespace quendry::review
