// Promotion: byte verification of a group that looks identical, the evidence kept for plans,
// and the automatic keep/remove marks of an untouched, fully verified group.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "app/review/model.h"

namespace quendry::backends {

class EngineBackend;

// Every group that is not dismissed, not promoted and looks identical, in group order.
std::vector<uint64_t> promotable_group_ids(const std::vector<review::GroupRow>& groups);

// The member with the smallest (modification second, item id); the first of equals.
size_t oldest_member(const std::vector<review::ReviewMember>& members);

// Verifies one group's files byte for byte with no engine lock held while they are read, then
// applies the result unless the group was promoted or dismissed meanwhile.
CommandResult<void> promote_group_impl(const EngineBackend& engine, uint64_t group_id) noexcept;

// Every promotable group in order; the first refusal ends it (earlier groups stay promoted).
CommandResult<PromoteAllSummary> promote_all_impl(const EngineBackend& engine) noexcept;

// Test seam: called with the group id right after promotion has let go of the state lock and
// before it reads any file. Process-wide; empty by default. Set it before promotions start.
void set_promotion_unlocked_hook(std::function<void(uint64_t group_id)> hook);

}  // namespace quendry::backends
