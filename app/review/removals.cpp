// Removals view, folder rollup, decision summary, report accounting and cache-file order.
#include "app/review/removals.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "app/review/internal/wide_int.h"
#include "app/review/series.h"

namespace quendry::review {
namespace {

int64_t difference_saturating(uint64_t keeper, uint64_t removed) {
  const Int128 d = static_cast<Int128>(keeper) - static_cast<Int128>(removed);
  if (d > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (d < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// One removal as the sort sees it; the row itself is built only when it is answered. Kept
// small (32 bytes), since all removals of a review are collected and selected on every call:
// the chosen order is folded into two unsigned keys (for the path order, 16 bytes of the path
// after the prefix every removal shares, big-endian, so most comparisons never touch the text),
// and the path is found through the group and member only when both keys tie.
struct RemovalKey {
  uint64_t primary = 0;
  uint64_t secondary = 0;
  uint64_t item_id = 0;
  uint32_t group = 0;   // index in the review, equal to the group id
  uint32_t member = 0;  // index in the group
};

const std::string& path_of(const std::vector<GroupRow>& groups, const RemovalKey& k) {
  return groups[k.group].members[k.member].path;
}

// Signed order as unsigned order.
uint64_t ordered(int64_t v) {
  return static_cast<uint64_t>(v) ^ (1ull << 63);
}

uint64_t big_endian_at(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    v = (v << 8) | (at + i < s.size() ? static_cast<uint8_t>(s[at + i]) : 0u);
  return v;
}

size_t common_prefix(const std::string& a, const std::string& b, size_t limit) {
  limit = std::min({limit, a.size(), b.size()});
  size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The path order's keys are the 16 bytes after a prefix that every removal's path shares, so
// that they can be read while the member is at hand and each path is read once. The prefix is
// guessed from the first few removals of the review and confirmed on every path read; a wrong
// guess costs one more pass with the true prefix (set_path_keys_after_shared_prefix).
std::string_view guess_shared_prefix(const std::vector<GroupRow>& groups) {
  const std::string* first = nullptr;
  size_t prefix = 0;
  size_t seen = 0;
  for (const GroupRow& g : groups) {
    if (g.dismissed) continue;
    for (const ReviewMember& m : g.members) {
      if (m.mark != Mark::Remove) continue;
      if (first == nullptr) {
        first = &m.path;
        prefix = first->size();
      }
      prefix = common_prefix(*first, m.path, prefix);
      if (++seen == 64) return std::string_view(*first).substr(0, prefix);
    }
  }
  return first == nullptr ? std::string_view() : std::string_view(*first).substr(0, prefix);
}

// Fills `k`'s keys from the bytes of `path` after `prefix`; false, and `k` untouched, when the
// path does not start with the prefix.
bool set_path_key(RemovalKey& k, const std::string& path, std::string_view prefix) {
  if (!std::string_view(path).starts_with(prefix)) return false;
  k.primary = big_endian_at(path, prefix.size());
  k.secondary = big_endian_at(path, prefix.size() + 8);
  return true;
}

// Fills every key of the path order from the bytes after the prefix all their paths share.
void set_path_keys_after_shared_prefix(const std::vector<GroupRow>& groups,
                                       std::vector<RemovalKey>& keys) {
  const std::string& first = path_of(groups, keys.front());
  size_t prefix = first.size();
  for (const RemovalKey& k : keys) prefix = common_prefix(first, path_of(groups, k), prefix);
  for (RemovalKey& k : keys) {
    const std::string& p = path_of(groups, k);
    k.primary = big_endian_at(p, prefix);
    k.secondary = big_endian_at(p, prefix + 8);
  }
}

// The member a group keeps: the largest not marked Remove, the last of equal largest.
std::optional<size_t> keeper_of(const GroupRow& g) {
  std::optional<size_t> keeper;
  for (size_t i = 0; i < g.members.size(); ++i)
    if (g.members[i].mark != Mark::Remove &&
        (!keeper || g.members[i].size_bytes >= g.members[*keeper].size_bytes))
      keeper = i;
  return keeper;
}

}  // namespace

RemovalsViewDto removals_view_impl(const std::vector<GroupRow>& groups, uint64_t start,
                                   uint32_t count, RemovalsSortKey sort) {
  // Room for every member up front: growing the list would copy it and touch fresh memory
  // again at every doubling, which costs more than the whole selection on a large review.
  size_t member_count = 0;
  for (const GroupRow& g : groups) member_count += g.members.size();
  std::vector<RemovalKey> keys;
  keys.reserve(member_count);
  const bool by_path = sort == RemovalsSortKey::PathAsc;
  const std::string_view guessed_prefix = by_path ? guess_shared_prefix(groups) : "";
  bool prefix_holds = true;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const GroupRow& g = groups[gi];
    if (g.dismissed) continue;
    const auto keeper = keeper_of(g);
    if (!keeper) continue;  // no removal, or every member marked Remove
    const uint64_t keeper_size = g.members[*keeper].size_bytes;
    for (size_t i = 0; i < g.members.size(); ++i) {
      const ReviewMember& m = g.members[i];
      if (m.mark != Mark::Remove) continue;
      RemovalKey k;
      switch (sort) {
        case RemovalsSortKey::SizeDesc:
          k.primary = ~m.size_bytes;
          break;
        case RemovalsSortKey::SizeAsc:
          k.primary = m.size_bytes;
          break;
        case RemovalsSortKey::DeltaDesc:
          k.primary = ~ordered(difference_saturating(keeper_size, m.size_bytes));
          break;
        case RemovalsSortKey::PathAsc:
          prefix_holds = prefix_holds && set_path_key(k, m.path, guessed_prefix);
          break;
        case RemovalsSortKey::GroupId:
          break;
      }
      k.item_id = m.item_id;
      k.group = static_cast<uint32_t>(gi);
      k.member = static_cast<uint32_t>(i);
      keys.push_back(k);
    }
  }
  RemovalsViewDto dto;
  dto.total_rows = keys.size();
  const uint64_t first = std::min<uint64_t>(start, keys.size());
  const uint64_t end =
      first + std::min<uint64_t>(std::min(count, kMaxRemovalRows), keys.size() - first);
  if (first == end) return dto;

  if (by_path && !prefix_holds) set_path_keys_after_shared_prefix(groups, keys);
  auto less = [by_path, &groups](const RemovalKey& a, const RemovalKey& b) {
    if (a.primary != b.primary) return a.primary < b.primary;
    if (a.secondary != b.secondary) return a.secondary < b.secondary;
    if (by_path) {
      if (const int c = path_of(groups, a).compare(path_of(groups, b)); c != 0) return c < 0;
    }
    if (a.group != b.group) return a.group < b.group;
    return a.item_id < b.item_id;
  };
  // The order is total (group and item ids are unique), so selecting the window and sorting only
  // its rows gives the same rows as a full stable sort of every row.
  const auto window_begin = keys.begin() + static_cast<std::ptrdiff_t>(first);
  const auto window_end = keys.begin() + static_cast<std::ptrdiff_t>(end);
  // The rows before the window are only set apart; the window's rows are then the smallest of
  // the rest, which one pass against a heap of at most kMaxRemovalRows finds and sorts.
  if (window_begin != keys.begin()) std::nth_element(keys.begin(), window_begin, keys.end(), less);
  std::partial_sort(window_begin, window_end, keys.end(), less);
  dto.rows.reserve(end - first);
  for (auto it = window_begin; it != window_end; ++it) {
    const GroupRow& g = groups[it->group];
    const ReviewMember& m = g.members[it->member];
    const ReviewMember& keeper = g.members[*keeper_of(g)];
    dto.rows.push_back(RemovalRowDto{
        g.group_id, m.item_id, m.path, m.size_bytes, seconds_to_ns_saturating(m.mtime), keeper.path,
        keeper.size_bytes, difference_saturating(keeper.size_bytes, m.size_bytes)});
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
  const bool cached = table.describes(groups);
  std::unordered_map<std::string_view, uint32_t> id_of;
  if (!cached)
    for (size_t i = 0; i < table.folders.size(); ++i)
      id_of.emplace(table.folders[i], static_cast<uint32_t>(i));
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const GroupRow& g = groups[gi];
    for (size_t mi = 0; mi < g.members.size(); ++mi) {
      size_t id = 0;
      if (cached) {
        id = table.member_folder[table.first_member[gi] + mi];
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

DecisionSummary decision_summary_impl(const std::vector<GroupRow>& groups,
                                      uint64_t skipped_invalid) {
  DecisionSummary s;
  for (const GroupRow& g : groups) {
    if (g.dismissed) continue;
    ++s.groups_total;
    bool marked = false;
    for (const ReviewMember& m : g.members) {
      if (!m.mark) continue;
      marked = true;
      if (*m.mark != Mark::Remove) continue;
      ++s.removals_marked;
      s.removal_bytes += m.size_bytes;
    }
    if (marked) ++s.groups_with_marks;
  }
  s.skipped_invalid = skipped_invalid;
  return s;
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
