// Keep-preference rules: keeper order, planned marks, burst spare and the reason texts.
#include "app/review/bulk_rules.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/review/series.h"

namespace quendry::review {
namespace {

using Roles = std::vector<std::optional<EffectiveRole>>;

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Preferred members first by rank; every other member after all of them, equal among themselves.
std::pair<int, uint32_t> preferred_key(const std::optional<EffectiveRole>& role) {
  if (role && role->kind == FolderRole::Preferred) return {0, role->rank};
  return {1, 0};
}

// Members with both dimensions first, larger product first; those without are equal.
std::pair<int, uint64_t> resolution_key(const ReviewMember& m) {
  if (!m.width || !m.height) return {1, 0};
  const uint64_t product = static_cast<uint64_t>(*m.width) * *m.height;
  return {0, std::numeric_limits<uint64_t>::max() - product};
}

const char* label_of(KeepPreference p) {
  switch (p) {
    case KeepPreference::Newest:
      return "newest";
    case KeepPreference::Oldest:
      return "oldest";
    case KeepPreference::Largest:
      return "largest";
    case KeepPreference::Smallest:
      return "smallest";
    case KeepPreference::ShortestPath:
      return "shortest path";
    case KeepPreference::LongestPath:
      return "longest path";
    case KeepPreference::PreferredFolder:
      return "preferred folder";
    case KeepPreference::HighestResolution:
      return "highest resolution";
  }
  return "tie-broken";
}

size_t used_count(const std::vector<KeepPreference>& keep) {
  return std::min(keep.size(), kPreferencesUsed);
}

std::string days_or_seconds(int64_t keeper, int64_t runner, const char* op) {
  std::string k = format_utc_date(keeper);
  std::string r = format_utc_date(runner);
  if (k == r) {
    k = std::to_string(keeper);
    r = std::to_string(runner);
  }
  return k + " " + op + " " + r;
}

std::string resolution_text(const ReviewMember& m) {
  if (!m.width || !m.height) return "unavailable";
  return std::to_string(*m.width) + " \xC3\x97 " + std::to_string(*m.height);
}

std::string preference_explanation(KeepPreference p, const ReviewMember& k,
                                   const std::optional<EffectiveRole>& k_role,
                                   const ReviewMember& r, const FolderRoleTable& table) {
  const std::string label = label_of(p);
  switch (p) {
    case KeepPreference::Newest:
      return "kept: " + label + " (" + days_or_seconds(k.mtime, r.mtime, ">") + ")";
    case KeepPreference::Oldest:
      return "kept: " + label + " (" + days_or_seconds(k.mtime, r.mtime, "<") + ")";
    case KeepPreference::Largest:
      return "kept: " + label + " (" + format_size(k.size_bytes) + " > " +
             format_size(r.size_bytes) + ")";
    case KeepPreference::Smallest:
      return "kept: " + label + " (" + format_size(k.size_bytes) + " < " +
             format_size(r.size_bytes) + ")";
    case KeepPreference::ShortestPath:
      return "kept: " + label + " (" + std::to_string(k.path.size()) + " < " +
             std::to_string(r.path.size()) + " bytes)";
    case KeepPreference::LongestPath:
      return "kept: " + label + " (" + std::to_string(k.path.size()) + " > " +
             std::to_string(r.path.size()) + " bytes)";
    case KeepPreference::PreferredFolder: {
      std::string folder = "<role removed>";
      uint32_t rank = 0;
      if (k_role) {
        for (const FolderRoleEntry& e : table.roles)
          if (e.role_id == k_role->role_id) {
            folder = e.path;
            rank = k_role->rank;
            break;
          }
      }
      return "kept: preferred folder " + folder + " (rank " + std::to_string(rank) + ")";
    }
    case KeepPreference::HighestResolution:
      return "kept: " + label + " (" + resolution_text(k) + " > " + resolution_text(r) + ")";
  }
  return {};
}

// One planned write. The reason points at a text that lives as long as the group's plan.
struct Planned {
  size_t member = 0;
  std::optional<Mark> mark;
  std::optional<MarkOrigin> origin;
  const std::string* reason = nullptr;
};

std::vector<std::optional<Mark>> planned_states(const GroupRow& g,
                                                const std::vector<Planned>& plan) {
  std::vector<std::optional<Mark>> state;
  state.reserve(g.members.size());
  for (const ReviewMember& m : g.members) state.push_back(m.mark);
  for (const Planned& p : plan) state[p.member] = p.mark;
  return state;
}

bool is_kind(const std::optional<EffectiveRole>& r, FolderRole kind) {
  return r && r->kind == kind;
}

// The burst guard: in each burst run that would lose every frame, the frame first in keeper order
// keeps its previous state.
uint64_t spare_bursts(const GroupRow& g, const std::vector<size_t>& sorted_candidates,
                      const SeriesParams& params, std::vector<Planned>& plan) {
  // A run that would lose every frame needs min_size frames planned Remove: without that many,
  // no run can qualify and forming the runs is skipped.
  {
    const auto state = planned_states(g, plan);
    size_t removable_frames = 0;
    for (size_t i = 0; i < g.members.size(); ++i)
      if (state[i] == Mark::Remove && g.members[i].captured_ns) ++removable_frames;
    if (removable_frames < params.min_size) return 0;
  }
  const SeriesRuns runs = form_series_runs(g, params);
  if (runs.runs.empty()) return 0;
  std::vector<size_t> position(g.members.size(), sorted_candidates.size());
  for (size_t i = 0; i < sorted_candidates.size(); ++i) position[sorted_candidates[i]] = i;
  uint64_t spared = 0;
  for (const auto& run : runs.runs) {
    const auto state = planned_states(g, plan);
    if (!std::all_of(run.begin(), run.end(), [&](size_t i) { return state[i] == Mark::Remove; }))
      continue;
    std::optional<size_t> chosen;
    for (size_t i : run) {
      const bool holds = std::any_of(plan.begin(), plan.end(), [&](const Planned& p) {
        return p.member == i && p.mark == Mark::Remove;
      });
      if (!holds) continue;
      if (!chosen || position[i] < position[*chosen] ||
          (position[i] == position[*chosen] && g.members[i].item_id < g.members[*chosen].item_id))
        chosen = i;
    }
    if (!chosen) continue;  // every Remove of the run is a hand mark
    std::erase_if(plan,
                  [&](const Planned& p) { return p.member == *chosen && p.mark == Mark::Remove; });
    // Its earlier state may itself be a Remove: promotion's automatic mark, which carries no
    // origin and so is not withdrawn with the rule's marks. Going back to it would leave the
    // whole burst marked Remove while the spare is counted; the spared frame is cleared instead.
    if (planned_states(g, plan)[*chosen] == Mark::Remove)
      plan.push_back({*chosen, std::nullopt, std::nullopt, nullptr});
    ++spared;
  }
  return spared;
}

void apply_plan(GroupRow& g, const std::vector<Planned>& plan) {
  for (const Planned& p : plan) {
    ReviewMember& m = g.members[p.member];
    m.mark = p.mark;
    m.mark_origin = p.origin;
    m.auto_marked = false;
    if (p.reason != nullptr) {
      m.keep_reason = *p.reason;
    } else {
      m.keep_reason.reset();
    }
  }
}

// Whether a preference the rule uses compares pictures' dimensions.
bool needs_dimensions(const BulkRuleDto& rule) {
  const auto used = rule.keep.begin() + static_cast<std::ptrdiff_t>(used_count(rule.keep));
  return std::find(rule.keep.begin(), used, KeepPreference::HighestResolution) != used;
}

// The group's own checks, in order: dismissed, outside the rule's scope. The first that holds is
// counted and skips the group.
bool skip_group(const GroupRow& g, RuleScope scope, BulkRuleSummary& s) {
  if (g.dismissed) {
    ++s.groups_skipped_dismissed;
    return true;
  }
  if ((scope == RuleScope::VerifiedOnly && g.contract_tier == ContractTier::Similar) ||
      (scope == RuleScope::SimilarOnly && g.contract_tier == ContractTier::Verified)) {
    ++s.groups_skipped_scope;
    return true;
  }
  return false;
}

// The members' checks, in order: every member protected, every member pinned. The first that
// holds is counted and skips the group. A group that reaches the pinned check counts its pinned
// members as respected survivors.
bool skip_for_members(const GroupRow& g, const Roles& member_roles, BulkRuleSummary& s) {
  if (!g.members.empty() &&
      std::all_of(member_roles.begin(), member_roles.end(),
                  [](const auto& r) { return is_kind(r, FolderRole::Protected); })) {
    ++s.groups_skipped_protected;
    return true;
  }
  const auto pinned = static_cast<uint64_t>(std::count_if(
      g.members.begin(), g.members.end(), [](const ReviewMember& m) { return m.pinned; }));
  s.survivors_pinned_respected += pinned;
  if (!g.members.empty() && pinned == g.members.size()) {
    ++s.groups_skipped_pinned_conflict;
    return true;
  }
  return false;
}

// The members that may survive: the pinned and protected ones; when there are none, every
// member not marked Remove by hand.
std::vector<size_t> keeper_candidates(const GroupRow& g, const Roles& member_roles) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < g.members.size(); ++i)
    if (g.members[i].pinned || is_kind(member_roles[i], FolderRole::Protected))
      candidates.push_back(i);
  if (!candidates.empty()) return candidates;
  for (size_t i = 0; i < g.members.size(); ++i) {
    const ReviewMember& m = g.members[i];
    if (!(m.mark == Mark::Remove && m.mark_origin == MarkOrigin::Hand)) candidates.push_back(i);
  }
  return candidates;
}

// Why the first of `sorted` candidates is kept, and the decisive preference's label: the keeper
// is compared with the runner-up.
struct KeeperExplanation {
  std::string text;
  std::string label = "tie-broken";
};

KeeperExplanation explain_keeper(const GroupRow& g, const std::vector<size_t>& sorted,
                                 const Roles& member_roles, const BulkRuleDto& rule,
                                 const FolderRoleTable& roles) {
  if (sorted.size() == 1) return {"kept: sole eligible survivor"};
  const size_t keeper = sorted[0];
  const size_t runner = sorted[1];
  const ReviewMember& k = g.members[keeper];
  const ReviewMember& r = g.members[runner];
  const std::string ids =
      " — lowest item id (#" + std::to_string(k.item_id) + " < #" + std::to_string(r.item_id) + ")";
  const size_t used = used_count(rule.keep);
  if (used == 0) return {"kept: empty preference stack" + ids};
  for (size_t i = 0; i < used; ++i) {
    if (compare_preference(rule.keep[i], k, member_roles[keeper], r, member_roles[runner]) == 0)
      continue;
    return {preference_explanation(rule.keep[i], k, member_roles[keeper], r, roles),
            label_of(rule.keep[i])};
  }
  return {"kept: tied on every preference" + ids};
}

// The keeper's reason: the explanation, led by why a pinned or protected keeper stays.
std::string keeper_reason(const ReviewMember& k, const std::optional<EffectiveRole>& role,
                          const std::string& explanation) {
  if (k.pinned) return "kept: pinned; " + explanation;
  if (is_kind(role, FolderRole::Protected) || is_kind(role, FolderRole::NeverAutoMark))
    return "kept: protected folder; " + explanation;
  return explanation;
}

// The rule's writes for one group: its earlier rule marks withdrawn, the keeper marked Keep
// (unless kept by hand already), and Remove on every member neither kept, pinned, protected,
// excluded from automatic marks nor marked by hand. The reasons must outlive the plan.
std::vector<Planned> plan_group_marks(const GroupRow& g, const Roles& member_roles, size_t keeper,
                                      const std::string& keeper_text,
                                      const std::string& removal_text) {
  std::vector<Planned> plan;
  for (size_t i = 0; i < g.members.size(); ++i)
    if (g.members[i].mark_origin == MarkOrigin::Rule)
      plan.push_back({i, std::nullopt, std::nullopt, nullptr});
  const ReviewMember& k = g.members[keeper];
  if (!(k.mark == Mark::Keep && k.mark_origin == MarkOrigin::Hand))
    plan.push_back({keeper, Mark::Keep, MarkOrigin::Rule, &keeper_text});
  for (size_t i = 0; i < g.members.size(); ++i) {
    const ReviewMember& m = g.members[i];
    if (i == keeper || m.pinned || is_kind(member_roles[i], FolderRole::Protected) ||
        is_kind(member_roles[i], FolderRole::NeverAutoMark) || m.mark_origin == MarkOrigin::Hand)
      continue;
    plan.push_back({i, Mark::Remove, MarkOrigin::Rule, &removal_text});
  }
  return plan;
}

// What every group of one rule application shares.
struct RuleGroupContext {
  const BulkRuleDto& rule;
  const FolderRoleTable& roles;
  const SeriesParams& params;
  bool needs_dimensions;
};

// One group: the skip checks, the keeper, the planned marks, the burst spare, the last
// leave-one check, then the writes (none in a dry run). Counts the outcome in `s`.
void apply_rule_to_group(GroupRow& g, const RuleGroupContext& c, BulkRuleSummary& s) {
  if (skip_group(g, c.rule.scope, s)) return;
  const Roles member_roles = member_effective_roles(c.roles, g);
  if (skip_for_members(g, member_roles, s)) return;
  std::vector<size_t> candidates = keeper_candidates(g, member_roles);
  if (candidates.empty()) {
    ++s.groups_skipped_leave_one;
    return;
  }
  if (c.needs_dimensions && std::any_of(candidates.begin(), candidates.end(), [&](size_t i) {
        return !g.members[i].width || !g.members[i].height;
      })) {
    ++s.groups_skipped_missing_dimensions;
    return;
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
    return compare_by_preference(c.rule.keep, g.members[a], member_roles[a], g.members[b],
                                 member_roles[b]);
  });
  const size_t keeper = candidates.front();
  const ReviewMember& k = g.members[keeper];
  const KeeperExplanation why = explain_keeper(g, candidates, member_roles, c.rule, c.roles);
  const std::string keeper_text = keeper_reason(k, member_roles[keeper], why.text);
  const std::string removal_text =
      "rule: marked remove; kept item #" + std::to_string(k.item_id) + " (" + why.label + ")";
  std::vector<Planned> plan = plan_group_marks(g, member_roles, keeper, keeper_text, removal_text);

  s.members_spared_series_leave_one += spare_bursts(g, candidates, c.params, plan);
  const auto state = planned_states(g, plan);
  if (std::all_of(state.begin(), state.end(), [](const auto& m) { return m == Mark::Remove; })) {
    ++s.groups_skipped_leave_one;
    return;
  }
  if (plan.empty()) return;
  ++s.groups_touched;
  s.marks_set += static_cast<uint64_t>(
      std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return p.mark.has_value(); }));
  if (!c.rule.dry_run) apply_plan(g, plan);
}

}  // namespace

int compare_preference(KeepPreference preference, const ReviewMember& a,
                       const std::optional<EffectiveRole>& role_a, const ReviewMember& b,
                       const std::optional<EffectiveRole>& role_b) {
  switch (preference) {
    case KeepPreference::Newest:
      return three_way(b.mtime, a.mtime);
    case KeepPreference::Oldest:
      return three_way(a.mtime, b.mtime);
    case KeepPreference::Largest:
      return three_way(b.size_bytes, a.size_bytes);
    case KeepPreference::Smallest:
      return three_way(a.size_bytes, b.size_bytes);
    case KeepPreference::ShortestPath:
      return three_way(a.path.size(), b.path.size());
    case KeepPreference::LongestPath:
      return three_way(b.path.size(), a.path.size());
    case KeepPreference::PreferredFolder:
      return three_way(preferred_key(role_a), preferred_key(role_b));
    case KeepPreference::HighestResolution:
      return three_way(resolution_key(a), resolution_key(b));
  }
  return 0;
}

bool compare_by_preference(const std::vector<KeepPreference>& keep, const ReviewMember& a,
                           const std::optional<EffectiveRole>& role_a, const ReviewMember& b,
                           const std::optional<EffectiveRole>& role_b) {
  for (size_t i = 0; i < used_count(keep); ++i) {
    const int c = compare_preference(keep[i], a, role_a, b, role_b);
    if (c != 0) return c < 0;
  }
  return a.item_id < b.item_id;
}

std::string format_size(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int divisions = 0;
  while (divisions < 4 && (divisions == 0 || value >= 1024.0)) {
    value /= 1024.0;
    ++divisions;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[divisions - 1]);
  return buf;
}

std::string format_utc_date(int64_t seconds) {
  // Days by floor division, then the proleptic Gregorian civil date of that day.
  int64_t days = seconds / 86400;
  if (seconds % 86400 < 0) --days;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buf;
}

BulkRuleSummary apply_bulk_rule_impl(std::vector<GroupRow>& groups, const FolderRoleTable& roles,
                                     MarkHistory& history, const BulkRuleDto& rule,
                                     const SeriesParams& params) {
  BulkRuleSummary s;
  s.dry_run = rule.dry_run;
  const RuleGroupContext context{rule, roles, params, needs_dimensions(rule)};
  for (GroupRow& g : groups) apply_rule_to_group(g, context, s);
  if (!rule.dry_run) history.clear();
  return s;
}

BulkRuleSummary clear_rule_marks_impl(std::vector<GroupRow>& groups, MarkHistory& history) {
  BulkRuleSummary s;
  for (GroupRow& g : groups) {
    uint64_t cleared = 0;
    for (ReviewMember& m : g.members) {
      if (m.mark_origin != MarkOrigin::Rule) continue;
      clear_member_mark(m);
      ++cleared;
    }
    if (cleared > 0) ++s.groups_touched;
    s.marks_set += cleared;
  }
  history.clear();
  return s;
}

}  // namespace quendry::review
