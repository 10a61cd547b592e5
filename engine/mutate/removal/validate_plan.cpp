// The plan's sameness rules: two entries are the same file when their live ids agree, their
// reviewed ids agree, or their normalised paths agree. Any one of them is enough to refuse.
#include "engine/mutate/removal/validate_plan.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/path_normalize.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// True when the text holds nothing but Unicode White_Space (a reason of no-break spaces states
// nothing either). Bytes that are not valid UTF-8 count as content.
bool is_blank(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 < 0x80           ? 1
                 : (b0 >> 5) == 0x6  ? 2
                 : (b0 >> 4) == 0xe  ? 3
                 : (b0 >> 3) == 0x1e ? 4
                                     : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t c = static_cast<char32_t>(len == 1 ? b0 : b0 & (0x7fu >> len));
    for (size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      c = (c << 6) | static_cast<char32_t>(b & 0x3fu);
    }
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

struct IdentityRecord {
  std::string normalised;
  std::optional<std::string> live_id;  // nothing when it could not be read
  std::string reviewed_id;
  std::string group_id;
  std::string path;  // as the plan gives it, for messages
};

IdentityRecord identity_of(const std::string& path, const std::string& reviewed_id,
                           const std::string& group_id) {
  return IdentityRecord{normalize_path_lexically(path), stable_file_id(path), reviewed_id, group_id,
                        utf8_lossy(path)};
}

// Why two records name the same file, or nothing when no rule says they do. An unreadable live
// id never proves sameness; only the other two rules can then match.
std::optional<std::string> sameness(const IdentityRecord& a, const IdentityRecord& b) {
  if (a.live_id && b.live_id && *a.live_id == *b.live_id)
    return "same stable file id " + *a.live_id;
  if (a.reviewed_id == b.reviewed_id) return "same reviewed file id " + a.reviewed_id;
  if (a.normalised == b.normalised) return "both resolve to " + a.normalised;
  return std::nullopt;
}

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The three sameness keys of a record, each with its own table: a live id equal to another
// file's reviewed id proves nothing. A live id that could not be read is no key at all. The
// views point into the records, which outlive every table made from them.
using KeyTable = std::unordered_map<std::string_view, size_t>;

template <class Visit>
void for_each_key(const IdentityRecord& r, Visit visit) {
  if (r.live_id) visit(0, std::string_view(*r.live_id));
  visit(1, std::string_view(r.reviewed_id));
  visit(2, std::string_view(r.normalised));
}

// Indexes the survivors so that each removal finds the first survivor, in plan order, that
// denotes the same file, without comparing it with every survivor (a plan of tens of thousands
// of files would otherwise take seconds to check).
class FirstSurvivor {
 public:
  explicit FirstSurvivor(const std::vector<IdentityRecord>& survivors) {
    for (KeyTable& t : first_) t.reserve(survivors.size());
    for (size_t i = 0; i < survivors.size(); ++i)
      for_each_key(survivors[i], [&](int rule, std::string_view key) {
        first_[rule].emplace(key, i);  // keeps the earliest position of each key
      });
  }

  // The position of the first survivor that denotes the same file as `r`, or kNone.
  size_t of(const IdentityRecord& r) const {
    size_t best = kNone;
    for_each_key(r, [&](int rule, std::string_view key) {
      auto found = first_[rule].find(key);
      if (found != first_[rule].end()) best = std::min(best, found->second);
    });
    return best;
  }

 private:
  KeyTable first_[3];
};

// For each removal i, the nearest j > i that denotes the same file, or kNone.
std::vector<size_t> nearest_later_same(const std::vector<IdentityRecord>& removals) {
  std::vector<size_t> nearest(removals.size(), kNone);
  KeyTable latest[3];  // the smallest position seen so far of each key, walking backwards
  for (KeyTable& t : latest) t.reserve(removals.size());
  for (size_t i = removals.size(); i-- > 0;) {
    for_each_key(removals[i], [&](int rule, std::string_view key) {
      auto [at, inserted] = latest[rule].emplace(key, i);
      if (!inserted) {
        nearest[i] = std::min(nearest[i], at->second);
        at->second = i;
      }
    });
  }
  return nearest;
}

Err<MutateError> unsafe(std::string text) {
  return err(MutateError(MutateError::UnsafePlan{std::move(text)}));
}

}  // namespace

Result<void, MutateError> validate_plan(const std::vector<PlanGroup>& plan) {
  std::vector<IdentityRecord> survivors;
  std::vector<IdentityRecord> removals;
  for (const PlanGroup& g : plan) {
    if (is_blank(g.survivor_reason))
      return unsafe("group '" + utf8_lossy(g.group_id) + "' does not state why " +
                    utf8_lossy(g.survivor.path) + " is kept");
    survivors.push_back(identity_of(g.survivor.path, g.survivor.file_id, g.group_id));
    for (const PlanRemoval& r : g.removals)
      removals.push_back(identity_of(r.path, r.file_id, g.group_id));
  }
  if (removals.empty()) return {};
  // Each removal against the survivors in plan order: the first survivor that denotes the same
  // file is the one the refusal names, with the rule that matched that pair.
  const FirstSurvivor first_survivor(survivors);
  for (const IdentityRecord& r : removals) {
    const size_t at = first_survivor.of(r);
    if (at == kNone) continue;
    const IdentityRecord& s = survivors[at];
    const std::optional<std::string> why = sameness(r, s);
    const std::string sg = utf8_lossy(s.group_id);
    return unsafe("the plan lists " + r.path + " (group '" + utf8_lossy(r.group_id) +
                  "') for removal, but that is the SAME FILE as group '" + sg + "'s survivor " +
                  s.path + " (" + why.value_or("") + "); removing it would leave group '" + sg +
                  "' with nothing");
  }
  // Pairs of removals i < j, i ascending and then j ascending: the first i with a later match,
  // and its nearest match.
  const std::vector<size_t> nearest = nearest_later_same(removals);
  for (size_t i = 0; i < removals.size(); ++i) {
    const size_t j = nearest[i];
    if (j == kNone) continue;
    return unsafe("the plan lists the same file for removal twice: " + removals[i].path +
                  " (group '" + utf8_lossy(removals[i].group_id) + "') and " + removals[j].path +
                  " (group '" + utf8_lossy(removals[j].group_id) + "')");
  }
  return {};
}

}  // namespace quendry::mutate
