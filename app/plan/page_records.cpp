// Conversions of plan and run results into the page's records; paths become text with every
// byte sequence that is not UTF-8 replaced by U+FFFD.
#include "app/plan/internal/page_records.h"

#include <string>

#include "engine/platform/overloaded.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {

// Appends each removal in order and adds it into the caller's totals without resetting them, so
// one totals object shared across calls sums them all; e.g. removals of 100 and 250 bytes raise
// total_removals by 2 and total_bytes by 350.
std::vector<PlanRemovalDto> plan_removals_for_page(const std::vector<mutate::PlanRemoval>& removals,
                                                   RemovalTotals& totals) {
  std::vector<PlanRemovalDto> out;
  out.reserve(removals.size());
  for (const mutate::PlanRemoval& r : removals) {
    // decided_by_human becomes "human" or "auto", the same words plan_digest feeds into the digest
    // for each removal.
    out.push_back({utf8_lossy(r.path), r.size_bytes, r.decided_by_human ? "human" : "auto"});
    totals.total_removals += 1;
    totals.total_bytes += r.size_bytes;
  }
  return out;
}

// Every group's removals go through the same totals, so afterwards they count all removals of all
// groups; survivors are never counted.
std::vector<PlanGroupDto> plan_groups_for_page(const std::vector<mutate::PlanGroup>& groups,
                                               RemovalTotals& totals) {
  std::vector<PlanGroupDto> out;
  out.reserve(groups.size());
  for (const mutate::PlanGroup& g : groups) {
    out.push_back({g.group_id, std::string(mutate::plan_tier_text(g.tier)),
                   utf8_lossy(g.survivor.path), g.survivor_reason,
                   plan_removals_for_page(g.removals, totals)});
  }
  return out;
}

// One record per outcome, in the given order, with the outcome kind as its text and both paths
// converted lossily.
std::vector<RunItemDto> run_items_from_outcomes(const std::vector<mutate::RunOutcome>& outcomes) {
  std::vector<RunItemDto> out;
  out.reserve(outcomes.size());
  for (const mutate::RunOutcome& o : outcomes) {
    out.push_back({o.group_id, utf8_lossy(o.path),
                   std::string(mutate::run_outcome_kind_text(o.kind)), o.detail,
                   o.changed_since_review, utf8_lossy(o.unlisted_trash_folder)});
  }
  return out;
}

// Each outcome becomes one record whose outcome field is "copied", "skipped" or "failed"; only a
// copy fills destination and only the other two fill reason, so the unused field keeps its
// default.
std::vector<CopyResultDto> copy_results_for_page(const std::vector<mutate::CopyOutcome>& outcomes) {
  std::vector<CopyResultDto> out;
  out.reserve(outcomes.size());
  for (const mutate::CopyOutcome& o : outcomes) {
    CopyResultDto dto;
    dto.source = utf8_lossy(o.source);
    // std::visit needs a callable for every alternative of the variant, so a new kind of
    // CopyOutcome will not compile here until it gets its own branch.
    std::visit(Overloaded{
                   [&](const mutate::CopyOutcome::Copied& c) {
                     dto.outcome = "copied";
                     dto.destination = utf8_lossy(c.destination);
                   },
                   [&](const mutate::CopyOutcome::Skipped& s) {
                     dto.outcome = "skipped";
                     dto.reason = s.reason;
                   },
                   [&](const mutate::CopyOutcome::Failed& f) {
                     dto.outcome = "failed";
                     dto.reason = f.reason;
                   },
               },
               o.outcome);
    out.push_back(std::move(dto));
  }
  return out;
}

}  // namespace quendry::plan
