// Plan building over the engine's review: every marked group checked in a fixed order, every
// file involved re-read from the disk, and either plan groups or a refusal that says why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/backends/review_backend.h"
#include "app/records/command_error.h"
#include "app/records/wire_enums.h"
#include "app/review/model.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/result.h"

namespace quendry::backends {

class EngineBackend;
struct EngineState;

// Why a group cannot be planned: with a reason the group may be left out of a subset; without
// one the review contradicts itself and nothing may be planned.
struct GroupRefusal {
  std::string message;
  std::optional<SkipReason> reason;
};

// Checks one group and builds its plan group. Called with the state lock held.
Result<mutate::PlanGroup, GroupRefusal> validate_plan_members(const EngineBackend& engine,
                                                              const EngineState& state,
                                                              const review::GroupRow& group);

// The plan over every marked group; any refusal refuses the whole plan.
CommandResult<std::vector<mutate::PlanGroup>> build_full_plan_impl(
    const EngineBackend& engine) noexcept;

// The groups that pass, the ledger of those left out, and the plan-wide identity rules over the
// subset (no file may be both planned and kept through another group).
CommandResult<ExecutableSubset> build_executable_subset_impl(const EngineBackend& engine) noexcept;

// The ledger of the left-out groups with its totals.
SkipLedgerDto tally_skip_ledger(const std::vector<SkipEntryDto>& entries, uint64_t included_groups,
                                uint64_t marked_groups);

}  // namespace quendry::backends
