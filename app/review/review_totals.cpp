// Running totals of the review's summaries, kept per group.
#include "app/review/review_totals.h"

#include <algorithm>
#include <limits>

namespace quendry::review {
namespace {

// Top of the 128-bit byte sums, which are exact and only clamped when an answer is built.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Clamps an exact sum to the 64-bit range. For example, two shares of 2^63 sum to 2^64 here and
// are answered as 2^64 - 1, the same result the walk's add_saturating chain reaches, since
// saturating a sum of non-negative terms equals clamping the exact sum.
uint64_t saturated(UInt128 v) {
  return v > kMax ? kMax : static_cast<uint64_t>(v);
}

// Counts wrap in the walks, so they wrap here too: modular sums take shares out exactly.
void shift(uint64_t& total, uint64_t share, int sign) {
  total = sign > 0 ? total + share : total - share;
}
// The byte sums are 128 bits wide, so adding a share of up to 2^64 - 1 never overflows in
// practice, and taking the same share out returns the total to its earlier value: 5 plus (2^64 -
// 1) minus (2^64 - 1) is 5 again.
void shift(UInt128& total, uint64_t share, int sign) {
  total = sign > 0 ? total + share : total - share;
}

}  // namespace

// Shares and sums are left in place. The cleared flags make the next read of each summary rebuild
// it from the groups.
void ReviewTotals::invalidate_all() {
  decision_current_ = false;
  accounting_current_ = false;
  fingerprints_current_ = false;
  stale_records_.reset();
}

// Fingerprints and the stale-record count survive, because marks feed neither of them.
void ReviewTotals::invalidate_marks() {
  decision_current_ = false;
  accounting_current_ = false;
}

// Only the accounting reads roles, through the protected test in accounting_share.
void ReviewTotals::invalidate_roles() {
  accounting_current_ = false;
}

// Only the stale-record count is derived from the records alone. The list of groups dismissed
// before the rescan is recomputed on every dismissal_summary call.
void ReviewTotals::invalidate_records() {
  stale_records_.reset();
}

// The same per-group step as decision_summary_impl. A dismissed group yields only its dismissal
// flag, and removal_bytes wraps with a plain +=, as that walk's sum does.
ReviewTotals::DecisionShare ReviewTotals::decision_share(const GroupRow& g) {
  DecisionShare s;
  if (g.dismissed) {
    s.dismissed = true;
    return s;
  }
  for (const ReviewMember& m : g.members) {
    if (!m.mark) continue;
    s.with_marks = true;
    if (*m.mark != Mark::Remove) continue;
    ++s.removals;
    s.removal_bytes += m.size_bytes;
  }
  return s;
}

// The per-group step of report_accounting_impl. It is not static because it fills roles_scratch_,
// reusing that buffer across groups instead of allocating a role list per group.
ReviewTotals::AccountingShare ReviewTotals::accounting_share(const FolderRoleTable& roles,
                                                             const GroupRow& g) {
  AccountingShare s;
  if (g.dismissed) {
    s.dismissed_groups = 1;
    for (const ReviewMember& m : g.members)
      s.dismissed_bytes = add_saturating(s.dismissed_bytes, m.size_bytes);
    return s;
  }
  member_effective_roles(roles, g, roles_scratch_);
  uint64_t removed_bytes = 0;
  uint64_t removed = 0;
  bool removes_protected = false;
  for (size_t i = 0; i < g.members.size(); ++i) {
    const ReviewMember& m = g.members[i];
    const bool is_protected = roles_scratch_[i] && roles_scratch_[i]->kind == FolderRole::Protected;
    if (is_protected) {
      ++s.protected_files;
      s.protected_bytes = add_saturating(s.protected_bytes, m.size_bytes);
    }
    if (m.mark == Mark::Remove) {
      ++removed;
      removed_bytes = add_saturating(removed_bytes, m.size_bytes);
      removes_protected = removes_protected || is_protected;
    }
  }
  // A group with no Remove marks contributes only its protected files and bytes.
  if (removed == 0) return s;
  // A promoted group that removes no protected member is reclaimable. Any other group with
  // removals is plan-ineligible, and its removals also need verification only when the group is
  // unpromoted.
  if (g.promoted && !removes_protected) {
    s.reclaimable_bytes = removed_bytes;
    s.reclaimable_files = removed;
    return s;
  }
  s.plan_ineligible_groups = 1;
  if (!g.promoted) {
    s.needs_verification_bytes = removed_bytes;
    s.needs_verification_files = removed;
  }
  return s;
}

// A sign of +1 adds the share and -1 takes it out again. group_changed depends on exactly that
// pairing to replace a group's old share with its new one.
void ReviewTotals::add(DecisionSummary& sums, uint64_t& dismissed, const DecisionShare& s,
                       int sign) {
  if (s.dismissed) {
    shift(dismissed, 1, sign);
    return;
  }
  shift(sums.groups_total, 1, sign);
  shift(sums.groups_with_marks, s.with_marks ? 1 : 0, sign);
  shift(sums.removals_marked, s.removals, sign);
  shift(sums.removal_bytes, s.removal_bytes, sign);
}

void ReviewTotals::add(AccountingSums& sums, const AccountingShare& s, int sign) {
  shift(sums.reclaimable_bytes, s.reclaimable_bytes, sign);
  shift(sums.reclaimable_files, s.reclaimable_files, sign);
  shift(sums.needs_verification_bytes, s.needs_verification_bytes, sign);
  shift(sums.needs_verification_files, s.needs_verification_files, sign);
  shift(sums.dismissed_bytes, s.dismissed_bytes, sign);
  shift(sums.dismissed_groups, s.dismissed_groups, sign);
  shift(sums.protected_bytes, s.protected_bytes, sign);
  shift(sums.protected_files, s.protected_files, sign);
  shift(sums.plan_ineligible_groups, s.plan_ineligible_groups, sign);
}

// Shares are pushed in group order, so decision_shares_[i] belongs to groups[i]. group_changed
// indexes them by that position.
void ReviewTotals::rebuild_decision(const std::vector<GroupRow>& groups) {
  decision_shares_.clear();
  decision_shares_.reserve(groups.size());
  decision_sums_ = {};
  dismissed_groups_ = 0;
  for (const GroupRow& g : groups) {
    decision_shares_.push_back(decision_share(g));
    add(decision_sums_, dismissed_groups_, decision_shares_.back(), +1);
  }
  decision_current_ = true;
}

void ReviewTotals::rebuild_accounting(const std::vector<GroupRow>& groups,
                                      const FolderRoleTable& roles) {
  accounting_shares_.clear();
  accounting_shares_.reserve(groups.size());
  accounting_sums_ = {};
  for (const GroupRow& g : groups) {
    accounting_shares_.push_back(accounting_share(roles, g));
    add(accounting_sums_, accounting_shares_.back(), +1);
  }
  accounting_current_ = true;
}

// Groups whose lists are equal under ListEqual share one entry, with their indices in ascending
// order. The stale-record count is reset because it is derived from this index.
void ReviewTotals::rebuild_fingerprints(const std::vector<GroupRow>& groups,
                                        const FingerprintsOf& fingerprints_of) {
  groups_by_list_.clear();
  group_lists_.clear();
  group_lists_.reserve(groups.size());
  for (const GroupRow& g : groups) group_lists_.push_back(fingerprints_of(g));
  // Indexed only once the vector is complete: its elements no longer move.
  for (size_t i = 0; i < groups.size(); ++i)
    if (group_lists_[i]) groups_by_list_[&*group_lists_[i]].push_back(i);
  fingerprints_current_ = true;
  stale_records_.reset();
}

// An index outside the groups is ignored. A total that is already stale is left for the next read.
// Fingerprints and the stale count are not touched, since members and promotion are required to be
// unchanged.
void ReviewTotals::group_changed(const std::vector<GroupRow>& groups, size_t index,
                                 const FolderRoleTable& roles) {
  if (index >= groups.size()) return;
  const GroupRow& g = groups[index];
  if (decision_current_) {
    // A size mismatch means the groups were replaced without invalidate_all. Patching by index
    // would then be wrong, so the total is marked stale instead.
    if (decision_shares_.size() != groups.size()) {
      decision_current_ = false;
    } else {
      add(decision_sums_, dismissed_groups_, decision_shares_[index], -1);
      decision_shares_[index] = decision_share(g);
      add(decision_sums_, dismissed_groups_, decision_shares_[index], +1);
    }
  }
  if (accounting_current_) {
    if (accounting_shares_.size() != groups.size()) {
      accounting_current_ = false;
    } else {
      add(accounting_sums_, accounting_shares_[index], -1);
      accounting_shares_[index] = accounting_share(roles, g);
      add(accounting_sums_, accounting_shares_[index], +1);
    }
  }
}

// skipped_invalid is passed through to the answer, not summed. The cached sums leave that field
// unused.
DecisionSummary ReviewTotals::decision_summary(const std::vector<GroupRow>& groups,
                                               uint64_t skipped_invalid) {
  if (!decision_current_ || decision_shares_.size() != groups.size()) rebuild_decision(groups);
  DecisionSummary s = decision_sums_;
  s.skipped_invalid = skipped_invalid;
  return s;
}

// Byte totals are saturated only here; file and group counts are copied as they stand.
ReportAccounting ReviewTotals::report_accounting(const std::vector<GroupRow>& groups,
                                                 const FolderRoleTable& roles,
                                                 uint64_t skipped_invalid) {
  if (!accounting_current_ || accounting_shares_.size() != groups.size())
    rebuild_accounting(groups, roles);
  const AccountingSums& t = accounting_sums_;
  ReportAccounting a;
  a.reclaimable_bytes = saturated(t.reclaimable_bytes);
  a.reclaimable_files = t.reclaimable_files;
  a.needs_verification_bytes = saturated(t.needs_verification_bytes);
  a.needs_verification_files = t.needs_verification_files;
  a.dismissed_bytes = saturated(t.dismissed_bytes);
  a.dismissed_groups = t.dismissed_groups;
  a.protected_bytes = saturated(t.protected_bytes);
  a.protected_files = t.protected_files;
  a.skipped_invalid = skipped_invalid;
  a.plan_ineligible_groups = t.plan_ineligible_groups;
  return a;
}

DismissalSummaryDto ReviewTotals::dismissal_summary(const std::vector<GroupRow>& groups,
                                                    const FingerprintsOf& fingerprints_of,
                                                    const std::vector<DismissalRecord>& records,
                                                    std::string_view pipeline_id) {
  // Both caches must be current: the decision totals supply the dismissed-group count, and the
  // fingerprint index matches records to groups.
  if (!decision_current_ || decision_shares_.size() != groups.size()) rebuild_decision(groups);
  if (!fingerprints_current_ || group_lists_.size() != groups.size())
    rebuild_fingerprints(groups, fingerprints_of);
  // Only complete records from this pipeline are matched. The result is every group whose
  // fingerprint list equals the record's, or null.
  const auto named_groups = [&](const DismissalRecord& r) -> const std::vector<size_t>* {
    if (!r.complete || r.pipeline_id != pipeline_id) return nullptr;
    auto it = groups_by_list_.find(&r.member_fingerprints);
    return it == groups_by_list_.end() ? nullptr : &it->second;
  };
  // The count is cached until the records, the fingerprints or everything is invalidated. For
  // example, an unpromoted record that names only promoted groups is stale, while one that names
  // any unpromoted group is not.
  if (!stale_records_) {
    // A record is stale unless it names some group's files: with that group's promotion, or made
    // for a verified group, whatever this review's promotion (a new review builds every group
    // unverified, so such a record re-applies to none).
    const auto any_unpromoted = [&](const std::vector<size_t>& named) {
      return std::any_of(named.begin(), named.end(), [&](size_t i) { return !groups[i].promoted; });
    };
    uint64_t stale = 0;
    for (const DismissalRecord& r : records) {
      const std::vector<size_t>* named = named_groups(r);
      if (named == nullptr || !(r.promoted || any_unpromoted(*named))) ++stale;
    }
    stale_records_ = stale;
  }
  // The groups not dismissed that a record made for a verified group names, each once. Read
  // afresh: dismissing and undismissing change it without touching the records' index.
  std::vector<size_t> back;
  for (const DismissalRecord& r : records) {
    // Only records made for a verified group can bring groups back as dismissed before the rescan.
    if (!r.promoted) continue;
    if (const std::vector<size_t>* named = named_groups(r))
      for (size_t i : *named)
        if (!groups[i].dismissed) back.push_back(i);
  }
  // Several records, or one list naming several groups, can repeat an index. Sorting and then
  // unique leaves each index once, in ascending order, so the group ids follow that same order.
  std::sort(back.begin(), back.end());
  back.erase(std::unique(back.begin(), back.end()), back.end());
  DismissalSummaryDto summary{dismissed_groups_, *stale_records_};
  summary.dismissed_before_rescan = back.size();
  for (size_t i : back) summary.dismissed_before_rescan_group_ids.push_back(groups[i].group_id);
  return summary;
}

}  // namespace quendry::review
