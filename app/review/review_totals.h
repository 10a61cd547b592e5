// Running totals behind the decision summary, the report accounting and the dismissal summary,
// so that reading them after one change costs that change's groups, not a walk of the review.
//
// Each group's share of every total is kept beside the totals: a changed group takes its old
// share out and puts its new one in. A change that reaches every group (roles, rules, a
// promotion, a rebuilt review) marks a total stale instead, and the next read recomputes it
// from the groups. The answers are exactly those of the walks in removals.h and dismiss.h.
//
// Not thread-safe: the owner serialises every call and holds, during each, the review parts the
// call reads (the groups; the folder roles for the accounting; the records for the dismissals).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/records/review_records.h"
#include "app/review/dismiss.h"
#include "app/review/folder_roles.h"
#include "app/review/internal/fingerprint_hash.h"
#include "app/review/internal/wide_int.h"
#include "app/review/model.h"

namespace quendry::review {

class ReviewTotals {
 public:
  // A group's fingerprint list as the dismissal records name it; none when a member has no id.
  using FingerprintsOf = std::function<std::optional<FingerprintList>(const GroupRow&)>;

  // The groups were replaced or changed in ways beyond marks and dismissal (promotion, binding):
  // everything is recomputed at the next read.
  void invalidate_all();
  // Marks of many groups changed at once (rules, a Protected role clearing removals).
  void invalidate_marks();
  // The folder roles changed: which members are protected may differ in any group.
  void invalidate_roles();
  // The dismissal records changed.
  void invalidate_records();

  // The marks, pins or dismissal of the group at `index` changed. `roles` is read only when the
  // accounting is current; the group's members and promotion must be unchanged.
  void group_changed(const std::vector<GroupRow>& groups, size_t index,
                     const FolderRoleTable& roles);

  DecisionSummary decision_summary(const std::vector<GroupRow>& groups, uint64_t skipped_invalid);
  ReportAccounting report_accounting(const std::vector<GroupRow>& groups,
                                     const FolderRoleTable& roles, uint64_t skipped_invalid);
  DismissalSummaryDto dismissal_summary(const std::vector<GroupRow>& groups,
                                        const FingerprintsOf& fingerprints_of,
                                        const std::vector<DismissalRecord>& records,
                                        std::string_view pipeline_id);

 private:
  // One group's share of the decision summary and the dismissal count.
  struct DecisionShare {
    bool dismissed = false;
    bool with_marks = false;
    uint64_t removals = 0;
    uint64_t removal_bytes = 0;  // wraps, as the summary's sum does
  };
  // One group's share of the accounting; byte sums saturate, as the accounting's do.
  struct AccountingShare {
    uint64_t reclaimable_bytes = 0;
    uint64_t reclaimable_files = 0;
    uint64_t needs_verification_bytes = 0;
    uint64_t needs_verification_files = 0;
    uint64_t dismissed_bytes = 0;
    uint64_t dismissed_groups = 0;
    uint64_t protected_bytes = 0;
    uint64_t protected_files = 0;
    uint64_t plan_ineligible_groups = 0;
  };
  // Exact sums of the shares: saturated at the answer, never on the way.
  struct AccountingSums {
    UInt128 reclaimable_bytes = 0;
    uint64_t reclaimable_files = 0;
    UInt128 needs_verification_bytes = 0;
    uint64_t needs_verification_files = 0;
    UInt128 dismissed_bytes = 0;
    uint64_t dismissed_groups = 0;
    UInt128 protected_bytes = 0;
    uint64_t protected_files = 0;
    uint64_t plan_ineligible_groups = 0;
  };

  static DecisionShare decision_share(const GroupRow& g);
  AccountingShare accounting_share(const FolderRoleTable& roles, const GroupRow& g);
  static void add(DecisionSummary& sums, uint64_t& dismissed, const DecisionShare& s, int sign);
  static void add(AccountingSums& sums, const AccountingShare& s, int sign);
  void rebuild_decision(const std::vector<GroupRow>& groups);
  void rebuild_accounting(const std::vector<GroupRow>& groups, const FolderRoleTable& roles);
  void rebuild_fingerprints(const std::vector<GroupRow>& groups,
                            const FingerprintsOf& fingerprints_of);

  bool decision_current_ = false;
  std::vector<DecisionShare> decision_shares_;
  DecisionSummary decision_sums_;  // skipped_invalid unused
  uint64_t dismissed_groups_ = 0;

  bool accounting_current_ = false;
  std::vector<AccountingShare> accounting_shares_;
  AccountingSums accounting_sums_;
  std::vector<std::optional<EffectiveRole>> roles_scratch_;

  // The fingerprint list of every group with one, and the groups of each list.
  bool fingerprints_current_ = false;
  std::vector<std::optional<FingerprintList>> group_lists_;
  std::unordered_map<const FingerprintList*, std::vector<size_t>, ListHash, ListEqual>
      groups_by_list_;
  std::optional<uint64_t> stale_records_;
};

}  // namespace quendry::review
