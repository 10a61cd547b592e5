// Group view, representative ids, the group-window record and the warm-up order.
#include "app/review/group_view.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "app/review/folder_table.h"
#include "app/review/internal/unicode_lower.h"
#include "app/review/internal/wide_int.h"
#include "app/review/path_text.h"

namespace quendry::review {
namespace {

// The code point starting at text[i] and its length; an invalid sequence counts as one byte
// that is not white space.
std::pair<UChar32, size_t> decode_at(std::string_view text, size_t i) {
  // The lead byte gives the length: below 0x80 is 1 byte, 110xxxxx is 2, 1110xxxx is 3, 11110xxx
  // is 4; a continuation byte or 0xF8 and above is invalid.
  const auto b0 = static_cast<uint8_t>(text[i]);
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xe  ? 3
               : (b0 >> 3) == 0x1e ? 4
                                   : 0;
  // A truncated sequence at the end of the text is treated like any invalid byte: -1 with length
  // 1.
  if (len == 0 || i + len > text.size()) return {-1, 1};
  // The mask keeps the lead byte's payload bits: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4. For
  // example, 0xC3 0xA9 gives 0x03, then (0x03<<6)|0x29 = 0xE9.
  UChar32 c = len == 1 ? b0 : b0 & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xc0) != 0x80) return {-1, 1};
    c = (c << 6) | (b & 0x3f);
  }
  return {c, len};
}

// Leading and trailing characters with the White_Space property removed.
std::string_view trim_white_space(std::string_view text) {
  // begin starts past the end and end at zero; each character that is not white space, or an
  // invalid byte, pulls begin down and pushes end past it. For example, "  ab " gives begin 2, end
  // 4, and the result "ab".
  size_t begin = text.size();
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const auto [c, len] = decode_at(text, i);
    if (c < 0 || !u_isUWhiteSpace(c)) {
      begin = std::min(begin, i);
      end = i + len;
    }
    i += len;
  }
  // Empty text or text made only of white space yields an empty view.
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

// Measures that change with marks; they are computed live on every call and never taken from the
// folder table.
struct Dynamic {
  uint32_t remove_count = 0;
  bool any_marked = false;
};

Dynamic dynamic_of(const GroupRow& g) {
  Dynamic d;
  for (const ReviewMember& m : g.members) {
    // remove_count counts Remove marks only, while any_marked is set by any mark, Keep included.
    if (m.mark == Mark::Remove) ++d.remove_count;
    if (m.mark) d.any_marked = true;
  }
  return d;
}

bool passes_mark_filter(const GroupRow& g, std::optional<MarkFilter> filter) {
  const MarkFilter f = filter.value_or(MarkFilter::All);
  // Dismissed shows only dismissed groups; every other filter, including All, hides them.
  if (f == MarkFilter::Dismissed) return g.dismissed;
  if (g.dismissed) return false;
  switch (f) {
    case MarkFilter::AnyMarked:
      return dynamic_of(g).any_marked;
    case MarkFilter::Unmarked:
      return !dynamic_of(g).any_marked;
    case MarkFilter::Promoted:
      return g.promoted;
    case MarkFilter::Unpromoted:
      return !g.promoted;
    default:
      return true;
  }
}

// The static measures of one group: from the table when it describes the review, else live.
struct Static {
  uint64_t total_bytes = 0;
  uint64_t largest = 0;
  uint16_t folder_count = 0;
};

uint64_t measure(GroupSortKey key, const GroupRow& g, const Static& s) {
  switch (key) {
    case GroupSortKey::Default:
      return g.group_id;
    case GroupSortKey::Bytes:
      return s.total_bytes;
    case GroupSortKey::MemberCount:
      return g.members.size();
    case GroupSortKey::Tier:
      // Tiers sort by their enum's numeric value.
      return static_cast<uint64_t>(g.contract_tier);
    case GroupSortKey::MarkedCount:
      return dynamic_of(g).remove_count;
    case GroupSortKey::WastedBytes:
      // Totals saturate and never fall below the largest member, so this difference never wraps.
      return s.total_bytes - s.largest;
    case GroupSortKey::LargestMember:
      return s.largest;
    case GroupSortKey::FolderCount:
      return s.folder_count;
    case GroupSortKey::MaxHamming:
      return g.max_hamming;
  }
  return 0;
}

template <class T>
void put(std::vector<uint8_t>& buf, size_t at, T value) {
  // Little-endian: byte i holds bits 8i to 8i+7. For example, put<uint16_t>(buf, 4, 0x0102) writes
  // 0x02 at 4 and 0x01 at 5. The buffer must already be large enough.
  for (size_t i = 0; i < sizeof(T); ++i)
    buf[at + i] = static_cast<uint8_t>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
}

}  // namespace

std::string_view parent_folder(std::string_view path) {
  const size_t cut = last_separator(path);
  // A path with no separator is its own folder.
  if (cut == std::string_view::npos) return path;
  return path.substr(0, cut);
}

uint16_t distinct_folder_count(const GroupRow& group) {
  // Groups are small: a linear scan of the folders seen so far beats a hash set's allocations.
  if (group.members.size() <= 32) {
    std::array<std::string_view, 32> seen;
    size_t n = 0;
    for (const ReviewMember& m : group.members) {
      const std::string_view folder = parent_folder(m.path);
      if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(n), folder) ==
          seen.begin() + static_cast<std::ptrdiff_t>(n))
        seen[n++] = folder;
    }
    // n is at most 32 here, so the cast cannot lose anything.
    return static_cast<uint16_t>(n);
  }
  std::unordered_set<std::string_view> seen;
  for (const ReviewMember& m : group.members) seen.insert(parent_folder(m.path));
  return static_cast<uint16_t>(seen.size() & 0xffff);
}

uint64_t total_bytes_of(const GroupRow& group) {
  uint64_t total = 0;
  // Saturates at the 64-bit maximum instead of wrapping.
  for (const ReviewMember& m : group.members) total = add_saturating(total, m.size_bytes);
  return total;
}

uint64_t largest_of(const GroupRow& group) {
  uint64_t largest = 0;
  for (const ReviewMember& m : group.members) largest = std::max(largest, m.size_bytes);
  return largest;
}

bool FolderTable::describes(const std::vector<GroupRow>& groups) const {
  // Only the shape is compared, the group count and each group's member count; paths are not
  // checked.
  if (total_bytes.size() != groups.size() || first_member.size() != groups.size() + 1) return false;
  for (size_t i = 0; i < groups.size(); ++i)
    if (first_member[i + 1] - first_member[i] != groups[i].members.size()) return false;
  return true;
}

FolderTable build_folder_table(const std::vector<GroupRow>& groups) {
  size_t members = 0;
  // Members are counted first, only so the builder can reserve its memory.
  for (const GroupRow& g : groups) members += g.members.size();
  FolderTableBuilder builder(groups.size(), members);
  for (const GroupRow& g : groups) builder.add_group(g);
  return std::move(builder).finish();
}

std::vector<uint64_t> group_view_impl(const std::vector<GroupRow>& groups, const FolderTable& table,
                                      const GroupViewDto& view) {
  std::optional<std::string> query;
  if (view.path_query) {
    const std::string_view trimmed = trim_white_space(*view.path_query);
    // A query made only of white space means no path filter at all.
    if (!trimmed.empty()) query = unicode_lower(trimmed);
  }
  std::optional<uint32_t> folder;
  if (view.folder_id) {
    // A folder id outside the table matches nothing, so the view is empty.
    if (*view.folder_id >= table.folders.size()) return {};
    folder = static_cast<uint32_t>(*view.folder_id);
  }
  // A table that does not describe these groups is not trusted: measure them live instead.
  const bool cached = table.describes(groups);
  auto static_of = [&](size_t i) {
    if (cached) return Static{table.total_bytes[i], table.largest[i], table.folder_count[i]};
    return Static{total_bytes_of(groups[i]), largest_of(groups[i]),
                  distinct_folder_count(groups[i])};
  };
  const TierFilter tier = view.tier_filter.value_or(TierFilter::All);

  std::vector<uint64_t> visible;
  // Filters run in order: tier, marks, path query, size, folder. A group is visible only if it
  // passes all of them.
  for (size_t i = 0; i < groups.size(); ++i) {
    const GroupRow& g = groups[i];
    if (tier == TierFilter::Verified && g.contract_tier != ContractTier::Verified) continue;
    if (tier == TierFilter::Similar && g.contract_tier != ContractTier::Similar) continue;
    if (!passes_mark_filter(g, view.mark_filter)) continue;
    if (query) {
      bool hit = false;
      for (size_t m = 0; m < g.members.size() && !hit; ++m)
        hit = cached ? table.lowered_path(table.first_member[i] + m).find(*query) !=
                           std::string_view::npos
                     : unicode_lower(g.members[m].path).find(*query) != std::string::npos;
      if (!hit) continue;
    }
    if (view.min_group_bytes && static_of(i).total_bytes < *view.min_group_bytes) continue;
    if (folder) {
      bool hit = false;
      for (size_t m = 0; m < g.members.size() && !hit; ++m)
        hit = cached ? table.member_folder[table.first_member[i] + m] == *folder
                     : parent_folder(g.members[m].path) == table.folders[*folder];
      if (!hit) continue;
    }
    visible.push_back(i);
  }

  // At most three sort keys are used; any further ones are ignored.
  const size_t keys = std::min<size_t>(view.sort.size(), 3);
  // With no keys, or fewer than two rows, the view stays in review order.
  if (keys == 0 || visible.size() < 2) return visible;
  // Each visible group's measures are taken once; the sort then compares plain tuples.
  struct Row {
    std::array<uint64_t, 3> key{};
    uint64_t index = 0;
  };
  std::vector<Row> rows;
  rows.reserve(visible.size());
  for (uint64_t i : visible) {
    Row r;
    r.index = i;
    const Static s = static_of(i);
    for (size_t k = 0; k < keys; ++k) {
      const uint64_t v = measure(view.sort[k].key, groups[i], s);
      // Complementing reverses unsigned order: 9 and 5 give ~9 < ~5, so 9 comes first.
      r.key[k] = view.sort[k].direction == SortDirection::Desc ? ~v : v;
    }
    rows.push_back(r);
  }
  // std::sort is not stable, so ties fall back to review index to keep the order fixed.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.index < b.index;
  });
  for (size_t i = 0; i < rows.size(); ++i) visible[i] = rows[i].index;
  return visible;
}

RepresentativeIds representative_item_ids(const GroupRow& group) {
  RepresentativeIds out;
  const auto& ms = group.members;
  std::optional<size_t> lead;
  // The lead is the first Keep member, else the first pinned one, else the first with a keep
  // reason that is not marked Remove.
  for (size_t i = 0; i < ms.size() && !lead; ++i)
    if (ms[i].mark == Mark::Keep) lead = i;
  for (size_t i = 0; i < ms.size() && !lead; ++i)
    if (ms[i].pinned) lead = i;
  for (size_t i = 0; i < ms.size() && !lead; ++i)
    if (ms[i].keep_reason && ms[i].mark != Mark::Remove) lead = i;

  std::array<size_t, 4> chosen{};
  size_t n = 0;
  if (lead) chosen[n++] = *lead;
  // The lead comes first, then the other members in member order, up to four in all.
  for (size_t i = 0; i < ms.size() && n < chosen.size(); ++i)
    if (!lead || i != *lead) chosen[n++] = i;

  const bool any_survivor =
      std::any_of(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(n),
                  [&](size_t i) { return ms[i].mark != Mark::Remove; });
  // If every chosen member is marked Remove, the last slot takes the group's first member that is
  // not. For example, with members 0–3 marked Remove and 4 not, the choice becomes {0,1,2,4}. If
  // every member is marked Remove, the choice is unchanged.
  if (n > 0 && !any_survivor) {
    for (size_t i = 0; i < ms.size(); ++i)
      if (ms[i].mark != Mark::Remove) {
        chosen[n - 1] = i;
        break;
      }
  }
  for (size_t k = 0; k < n; ++k) out.ids[k] = ms[chosen[k]].item_id;
  out.count = static_cast<uint16_t>(n);
  return out;
}

namespace {

// A window's rows lie scattered over the review, and a row waits first for its group and then
// for the group's block of members. Asking for the group a few rows ahead, and for the members of a
// nearer row whose group has arrived by then, overlaps those waits instead of taking them one after
// the other.
constexpr uint64_t kGroupAhead = 8;
constexpr uint64_t kMembersAhead = 4;

void prefetch_group(const std::vector<GroupRow>& groups, uint64_t index) {
  if (index < groups.size()) __builtin_prefetch(&groups[index]);
}

void prefetch_members(const std::vector<GroupRow>& groups, uint64_t index) {
  if (index >= groups.size()) return;
  const auto* begin = reinterpret_cast<const char*>(groups[index].members.data());
  // Every 64-byte stretch of the member array is prefetched; these are hints only and change no
  // results.
  const size_t bytes = groups[index].members.size() * sizeof(ReviewMember);
  for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(begin + off);
}

// The window's rows; `table`, when given, has one entry per group and supplies the folder
// counts of rows whose member count it agrees with.
std::vector<uint8_t> write_window(const std::vector<GroupRow>& groups, const FolderTable* table,
                                  const std::optional<std::vector<uint64_t>>& view_order,
                                  uint64_t start, uint32_t count) {
  const uint64_t total = view_order ? view_order->size() : groups.size();
  const uint64_t first = std::min(start, total);
  // The window is clamped to the view. For example, with total 10, start 8 and count 5, first is 8
  // and rows is 2; a start past the end gives a header with no rows.
  const uint64_t rows = std::min<uint64_t>(count, total - first);
  // Zero-filled, so padding bytes and the rows of skipped indexes stay zero.
  std::vector<uint8_t> buf(kGroupWindowHeaderBytes + kGroupWindowRowBytes * rows, 0);
  put<uint32_t>(buf, 0, kGroupWindowMagic);
  put<uint16_t>(buf, 4, kGroupWindowVersion);
  put<uint16_t>(buf, 6, kGroupWindowHeaderBytes);
  put<uint32_t>(buf, 8, kGroupWindowRowBytes);
  put<uint32_t>(buf, 12, static_cast<uint32_t>(rows));
  put<uint64_t>(buf, 16, first);
  put<uint64_t>(buf, 24, total);
  auto index_at = [&](uint64_t p) { return view_order ? (*view_order)[p] : p; };
  // The first rows' groups are requested before the loop, since the loop itself only reaches
  // kGroupAhead rows ahead.
  for (uint64_t r = 0; r < std::min(rows, kGroupAhead); ++r)
    prefetch_group(groups, index_at(first + r));
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t p = first + r;
    const uint64_t index = index_at(p);
    if (r + kGroupAhead < rows) prefetch_group(groups, index_at(p + kGroupAhead));
    if (r + kMembersAhead < rows) prefetch_members(groups, index_at(p + kMembersAhead));
    const size_t at = kGroupWindowHeaderBytes + kGroupWindowRowBytes * r;
    if (index >= groups.size()) continue;  // a stale order never reads past the groups
    const GroupRow& g = groups[index];
    const Dynamic d = dynamic_of(g);
    const uint64_t total_bytes = total_bytes_of(g);
    const uint64_t largest = largest_of(g);
    const RepresentativeIds ids = representative_item_ids(g);
    put<uint64_t>(buf, at + 0, g.group_id);
    put<uint64_t>(buf, at + 8, total_bytes);
    put<uint32_t>(buf, at + 16,
                  static_cast<uint32_t>(std::min<size_t>(g.members.size(), UINT32_MAX)));
    put<uint32_t>(buf, at + 20, d.remove_count);
    put<uint8_t>(buf, at + 24, static_cast<uint8_t>(g.perceptual_tier));
    put<uint8_t>(buf, at + 25, static_cast<uint8_t>(g.contract_tier));
    // Flag bits: 1 when any member is marked, 2 when promoted, 4 when dismissed.
    put<uint8_t>(buf, at + 26,
                 static_cast<uint8_t>((d.any_marked ? 1 : 0) | (g.promoted ? 2 : 0) |
                                      (g.dismissed ? 4 : 0)));
    put<uint64_t>(buf, at + 32, largest);
    put<uint64_t>(buf, at + 40, total_bytes - largest);
    // The table's folder count is used only when its member count for this group agrees; otherwise
    // the count is measured live.
    const bool counted =
        table != nullptr &&
        table->first_member[index + 1] - table->first_member[index] == g.members.size();
    put<uint16_t>(buf, at + 48, counted ? table->folder_count[index] : distinct_folder_count(g));
    put<uint16_t>(buf, at + 50, g.max_hamming);
    for (size_t k = 0; k < 4; ++k) put<uint64_t>(buf, at + 56 + 8 * k, ids.ids[k]);
    put<uint16_t>(buf, at + 88, ids.count);
  }
  return buf;
}

}  // namespace

std::vector<uint8_t> write_group_window(const std::vector<GroupRow>& groups,
                                        const std::optional<std::vector<uint64_t>>& view_order,
                                        uint64_t start, uint32_t count) {
  // Without a table, every row's folder count is measured from the members.
  return write_window(groups, nullptr, view_order, start, count);
}

std::vector<uint8_t> write_group_window(const std::vector<GroupRow>& groups,
                                        const FolderTable& table,
                                        const std::optional<std::vector<uint64_t>>& view_order,
                                        uint64_t start, uint32_t count) {
  // The table is used only when it has one entry per group, so first_member[index + 1] exists for
  // every index write_window reads.
  const bool per_group =
      table.folder_count.size() == groups.size() && table.first_member.size() == groups.size() + 1;
  return write_window(groups, per_group ? &table : nullptr, view_order, start, count);
}

std::vector<const GroupRow*> warm_up_order(std::vector<const GroupRow*> groups) {
  // Most wasted bytes first, ties broken by lower group id; the measures are recomputed on each
  // comparison. The pointers are taken by value, and the sorted copy is returned.
  std::stable_sort(groups.begin(), groups.end(), [](const GroupRow* a, const GroupRow* b) {
    const uint64_t wa = total_bytes_of(*a) - largest_of(*a);
    const uint64_t wb = total_bytes_of(*b) - largest_of(*b);
    if (wa != wb) return wa > wb;
    return a->group_id < b->group_id;
  });
  return groups;
}

}  // namespace quendry::review
