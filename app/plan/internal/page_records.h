// Plans, run outcomes and copy outcomes as the page receives them, one record per input in order.
#pragma once

#include <cstdint>
#include <vector>

#include "app/records/plan_records.h"
#include "engine/mutate/copy/copy.h"
#include "engine/mutate/removal/plan.h"
#include "engine/mutate/removal/runner.h"

namespace quendry::plan {

// Running sums over the removals converted so far.
struct RemovalTotals {
  uint64_t total_removals = 0;
  uint64_t total_bytes = 0;
};

std::vector<PlanRemovalDto> plan_removals_for_page(const std::vector<mutate::PlanRemoval>& removals,
                                                   RemovalTotals& totals);
std::vector<PlanGroupDto> plan_groups_for_page(const std::vector<mutate::PlanGroup>& groups,
                                               RemovalTotals& totals);
std::vector<RunItemDto> run_items_from_outcomes(const std::vector<mutate::RunOutcome>& outcomes);
std::vector<CopyResultDto> copy_results_for_page(const std::vector<mutate::CopyOutcome>& outcomes);

}  // namespace quendry::plan
