// Keep-preference rules: keeper order, planned marks, burst spare and the reason texts.
#include "app/review/bulk_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "app/review/internal/wide_int.h"
#include "app/review/series.h"
#include "engine/platform/size_text.h"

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

template <class Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Days since 1970 by floor division of the seconds.
int64_t day_of(int64_t seconds) {
  return seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
}

// "{keeper} {op} {runner}", each side written by `write`.
template <class T, class Write>
void append_compared(std::string& out, const T& keeper, const char* op, const T& runner,
                     Write write) {
  write(out, keeper);
  out += ' ';
  out += op;
  out += ' ';
  write(out, runner);
}

// Two modification times as dates, or as whole seconds when both fall on the same day.
void append_days_or_seconds(std::string& out, int64_t keeper, int64_t runner, const char* op) {
  if (day_of(keeper) == day_of(runner)) {
    append_compared(out, keeper, op, runner, append_int<int64_t>);
  } else {
    append_compared(out, keeper, op, runner,
                    [](std::string& o, int64_t t) { o += format_utc_date(t); });
  }
}

void append_resolution(std::string& out, const ReviewMember& m) {
  if (!m.width || !m.height) {
    out += "unavailable";
    return;
  }
  append_int(out, *m.width);
  out += " \xC3\x97 ";
  append_int(out, *m.height);
}

// Appends why the keeper `k` beats the runner-up `r` under one preference.
void append_preference_explanation(std::string& out, KeepPreference p, const ReviewMember& k,
                                   const std::optional<EffectiveRole>& k_role,
                                   const ReviewMember& r, const FolderRoleTable& table) {
  if (p == KeepPreference::PreferredFolder) {
    std::string_view folder = "<role removed>";
    uint32_t rank = 0;
    if (k_role) {
      for (const FolderRoleEntry& e : table.roles)
        if (e.role_id == k_role->role_id) {
          folder = e.path;
          rank = k_role->rank;
          break;
        }
    }
    out += "kept: preferred folder ";
    out += folder;
    out += " (rank ";
    append_int(out, rank);
    out += ')';
    return;
  }
  out += "kept: ";
  out += label_of(p);
  out += " (";
  switch (p) {
    case KeepPreference::Newest:
      append_days_or_seconds(out, k.mtime, r.mtime, ">");
      break;
    case KeepPreference::Oldest:
      append_days_or_seconds(out, k.mtime, r.mtime, "<");
      break;
    case KeepPreference::Largest:
      append_compared(out, k.size_bytes, ">", r.size_bytes, append_size);
      break;
    case KeepPreference::Smallest:
      append_compared(out, k.size_bytes, "<", r.size_bytes, append_size);
      break;
    case KeepPreference::ShortestPath:
      append_compared(out, k.path.size(), "<", r.path.size(), append_int<size_t>);
      out += " bytes";
      break;
    case KeepPreference::LongestPath:
      append_compared(out, k.path.size(), ">", r.path.size(), append_int<size_t>);
      out += " bytes";
      break;
    case KeepPreference::HighestResolution:
      append_compared(out, k, ">", r, append_resolution);
      break;
    case KeepPreference::PreferredFolder:
      break;
  }
  out += ')';
}

// One planned write. The reason points at a text that lives as long as the group's plan.
struct Planned {
  size_t member = 0;
  std::optional<Mark> mark;
  std::optional<MarkOrigin> origin;
  const std::string* reason = nullptr;
};

// The working lists of one group. One set serves every group of a run, so their storage is
// allocated once rather than per group; each is refilled before it is read.
struct GroupScratch {
  Roles roles;
  std::vector<size_t> candidates;
  std::vector<Planned> plan;
  std::vector<std::optional<Mark>> state;
  std::vector<size_t> position;
  std::vector<char> taken;
  std::string keeper_text;
  std::string removal_text;
};

// Each member's state once the plan is written: its last planned mark, else its current mark.
void planned_states(const GroupRow& g, const std::vector<Planned>& plan,
                    std::vector<std::optional<Mark>>& state) {
  state.clear();
  for (const ReviewMember& m : g.members) state.push_back(m.mark);
  for (const Planned& p : plan) state[p.member] = p.mark;
}

bool is_kind(const std::optional<EffectiveRole>& r, FolderRole kind) {
  return r && r->kind == kind;
}

// The burst guard: in each burst run that would lose every frame, the frame first in keeper order
// keeps its previous state.
uint64_t spare_bursts(const GroupRow& g, const SeriesParams& params, GroupScratch& w) {
  std::vector<Planned>& plan = w.plan;
  std::vector<std::optional<Mark>>& state = w.state;
  // A run that would lose every frame needs min_size frames planned Remove: without that many,
  // no run can qualify and forming the runs is skipped.
  planned_states(g, plan, state);
  size_t removable_frames = 0;
  for (size_t i = 0; i < g.members.size(); ++i)
    if (state[i] == Mark::Remove && g.members[i].captured_ns) ++removable_frames;
  if (removable_frames < params.min_size) return 0;
  const SeriesRuns runs = form_series_runs(g, params);
  if (runs.runs.empty()) return 0;
  const std::vector<size_t>& sorted_candidates = w.candidates;
  w.position.assign(g.members.size(), sorted_candidates.size());
  for (size_t i = 0; i < sorted_candidates.size(); ++i) w.position[sorted_candidates[i]] = i;
  const std::vector<size_t>& position = w.position;
  uint64_t spared = 0;
  bool state_current = true;
  for (const auto& run : runs.runs) {
    if (!state_current) planned_states(g, plan, state);
    state_current = true;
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
    planned_states(g, plan, state);
    if (state[*chosen] == Mark::Remove) {
      plan.push_back({*chosen, std::nullopt, std::nullopt, nullptr});
      state_current = false;
    }
    ++spared;
  }
  if (!state_current) planned_states(g, plan, state);
  return spared;
}

// An automatic pre-mark (promotion's, or the demo library's decided groups: a mark that neither a
// hand nor a rule made), or a rule mark that stands where one was.
bool holds_auto_premark(const ReviewMember& m) {
  if (m.mark_origin == MarkOrigin::Rule) return m.rule_over_auto_mark;
  return m.mark.has_value() && !m.mark_origin.has_value();
}

// Marks in `taken` the members of the plan whose automatic pre-mark it re-decides, read before
// anything is written, and answers their number.
uint64_t auto_premarks_in_plan(const GroupRow& g, const std::vector<Planned>& plan,
                               std::vector<char>& taken) {
  taken.assign(g.members.size(), 0);
  uint64_t count = 0;
  for (const Planned& p : plan) {
    if (taken[p.member] || !holds_auto_premark(g.members[p.member])) continue;
    taken[p.member] = 1;
    ++count;
  }
  return count;
}

void apply_plan(GroupRow& g, const std::vector<Planned>& plan, const std::vector<char>& taken) {
  for (const Planned& p : plan) {
    ReviewMember& m = g.members[p.member];
    m.mark = p.mark;
    m.mark_origin = p.origin;
    m.auto_marked = false;
    m.rule_over_auto_mark = taken[p.member] && p.origin == MarkOrigin::Rule;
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
void keeper_candidates(const GroupRow& g, const Roles& member_roles,
                       std::vector<size_t>& candidates) {
  candidates.clear();
  for (size_t i = 0; i < g.members.size(); ++i)
    if (g.members[i].pinned || is_kind(member_roles[i], FolderRole::Protected))
      candidates.push_back(i);
  if (!candidates.empty()) return;
  for (size_t i = 0; i < g.members.size(); ++i) {
    const ReviewMember& m = g.members[i];
    if (!(m.mark == Mark::Remove && m.mark_origin == MarkOrigin::Hand)) candidates.push_back(i);
  }
}

// Stable sort of the candidates into keeper order. Groups are small: an insertion sort needs no
// buffer, where std::stable_sort allocates one per call.
template <class Before>
void sort_candidates(std::vector<size_t>& c, Before before) {
  if (c.size() > 32) {
    std::stable_sort(c.begin(), c.end(), before);
    return;
  }
  for (size_t i = 1; i < c.size(); ++i) {
    const size_t v = c[i];
    size_t j = i;
    for (; j > 0 && before(v, c[j - 1]); --j) c[j] = c[j - 1];
    c[j] = v;
  }
}

void append_lowest_id(std::string& out, const ReviewMember& k, const ReviewMember& r) {
  out += " \xE2\x80\x94 lowest item id (#";
  append_int(out, k.item_id);
  out += " < #";
  append_int(out, r.item_id);
  out += ')';
}

// Appends why the first of `sorted` candidates is kept, comparing the keeper with the
// runner-up, and answers the decisive preference's label.
const char* explain_keeper(std::string& out, const GroupRow& g, const std::vector<size_t>& sorted,
                           const Roles& member_roles, const BulkRuleDto& rule,
                           const FolderRoleTable& roles) {
  static constexpr const char* kTieBroken = "tie-broken";
  if (sorted.size() == 1) {
    out += "kept: sole eligible survivor";
    return kTieBroken;
  }
  const size_t keeper = sorted[0];
  const size_t runner = sorted[1];
  const ReviewMember& k = g.members[keeper];
  const ReviewMember& r = g.members[runner];
  const size_t used = used_count(rule.keep);
  if (used == 0) {
    out += "kept: empty preference stack";
    append_lowest_id(out, k, r);
    return kTieBroken;
  }
  for (size_t i = 0; i < used; ++i) {
    if (compare_preference(rule.keep[i], k, member_roles[keeper], r, member_roles[runner]) == 0)
      continue;
    append_preference_explanation(out, rule.keep[i], k, member_roles[keeper], r, roles);
    return label_of(rule.keep[i]);
  }
  out += "kept: tied on every preference";
  append_lowest_id(out, k, r);
  return kTieBroken;
}

// The keeper's reason: the explanation, led by why a pinned or protected keeper stays. Answers
// the decisive label.
const char* write_keeper_reason(std::string& out, const GroupRow& g,
                                const std::vector<size_t>& sorted, const Roles& member_roles,
                                const BulkRuleDto& rule, const FolderRoleTable& roles) {
  const size_t keeper = sorted[0];
  const std::optional<EffectiveRole>& role = member_roles[keeper];
  out.clear();
  if (g.members[keeper].pinned) {
    out += "kept: pinned; ";
  } else if (is_kind(role, FolderRole::Protected) || is_kind(role, FolderRole::NeverAutoMark)) {
    out += "kept: protected folder; ";
  }
  return explain_keeper(out, g, sorted, member_roles, rule, roles);
}

// The rule's writes for one group: its earlier rule marks withdrawn, the keeper marked Keep
// (unless kept by hand already), and Remove on every member neither kept, pinned, protected,
// excluded from automatic marks nor marked by hand. The reasons must outlive the plan.
void plan_group_marks(const GroupRow& g, const Roles& member_roles, size_t keeper,
                      const std::string& keeper_text, const std::string& removal_text,
                      std::vector<Planned>& plan) {
  plan.clear();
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
void apply_rule_to_group(GroupRow& g, const RuleGroupContext& c, BulkRuleSummary& s,
                         GroupScratch& w) {
  if (skip_group(g, c.rule.scope, s)) return;
  member_effective_roles(c.roles, g, w.roles);
  const Roles& member_roles = w.roles;
  if (skip_for_members(g, member_roles, s)) return;
  std::vector<size_t>& candidates = w.candidates;
  keeper_candidates(g, member_roles, candidates);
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
  sort_candidates(candidates, [&](size_t a, size_t b) {
    return compare_by_preference(c.rule.keep, g.members[a], member_roles[a], g.members[b],
                                 member_roles[b]);
  });
  const size_t keeper = candidates.front();
  const char* label =
      write_keeper_reason(w.keeper_text, g, candidates, member_roles, c.rule, c.roles);
  w.removal_text.assign("rule: marked remove; kept item #");
  append_int(w.removal_text, g.members[keeper].item_id);
  w.removal_text += " (";
  w.removal_text += label;
  w.removal_text += ')';
  plan_group_marks(g, member_roles, keeper, w.keeper_text, w.removal_text, w.plan);

  // Leaves w.state holding every member's planned state.
  s.members_spared_series_leave_one += spare_bursts(g, c.params, w);
  if (std::all_of(w.state.begin(), w.state.end(),
                  [](const auto& m) { return m == Mark::Remove; })) {
    ++s.groups_skipped_leave_one;
    return;
  }
  if (w.plan.empty()) return;
  ++s.groups_touched;
  s.marks_set += static_cast<uint64_t>(std::count_if(
      w.plan.begin(), w.plan.end(), [](const Planned& p) { return p.mark.has_value(); }));
  s.auto_premarks_taken += auto_premarks_in_plan(g, w.plan, w.taken);
  if (!c.rule.dry_run) apply_plan(g, w.plan, w.taken);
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

std::string format_utc_date(int64_t seconds) {
  // Days by floor division, then the proleptic Gregorian civil date of that day.
  const int64_t z = day_of(seconds) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) {
    char buf[72];  // room for three 64-bit values, so the compiler sees no truncation
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return buf;
  }
  // The common case written digit by digit: printf costs more than the whole conversion.
  std::string out = "0000-00-00";
  auto put = [&out](size_t at, int64_t value, size_t width) {
    for (size_t i = width; i-- > 0; value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  return out;
}

BulkRuleSummary apply_bulk_rule_impl(std::vector<GroupRow>& groups, const FolderRoleTable& roles,
                                     MarkHistory& history, const BulkRuleDto& rule,
                                     const SeriesParams& params) {
  BulkRuleSummary s;
  s.dry_run = rule.dry_run;
  const RuleGroupContext context{rule, roles, params, needs_dimensions(rule)};
  GroupScratch scratch;
  for (GroupRow& g : groups) apply_rule_to_group(g, context, s, scratch);
  if (!rule.dry_run) history.clear();
  return s;
}

BulkRuleSummary clear_rule_marks_impl(std::vector<GroupRow>& groups, MarkHistory& history) {
  BulkRuleSummary s;
  for (GroupRow& g : groups) {
    uint64_t cleared = 0;
    for (ReviewMember& m : g.members) {
      if (m.mark_origin != MarkOrigin::Rule) continue;
      if (m.rule_over_auto_mark) ++s.auto_premarks_taken;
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
