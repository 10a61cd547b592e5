// Promotion over the file-safety layer's byte verification.
#include "app/backends/engine_promotion.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "app/backends/engine_backend.h"
#include "app/backends/internal/engine_texts.h"
#include "app/backends/internal/member_folders.h"
#include "engine/mutate/verify/promote.h"
#include "engine/platform/fatal.h"

namespace quendry::backends {
namespace {

namespace ce = command_error;

// A function-local static holds one hook for the whole process. While it is empty,
// promote_group_impl calls nothing.
std::function<void(uint64_t)>& unlocked_hook() {
  static std::function<void(uint64_t)> hook;
  return hook;
}

// A member lies under a role when any role's folder governs its folder (whatever the kind).
bool any_member_under_a_role(const EngineState& state, const review::GroupRow& group) {
  // Any role kind counts here, not only Protected, so a group under any role is never auto-marked.
  if (state.roles.roles.empty() || !state.roles.member_folders) return false;
  for (size_t i = 0; i < group.members.size(); ++i) {
    if (effective_role_of_member(state, group, i)) return true;
  }
  return false;
}

// Applies one verification result to the group under the state lock. `had_input[i]` says
// whether member i was verified at all; records follow the inputs one for one.
void apply_verification(EngineState& state, review::GroupRow& group,
                        const std::vector<bool>& had_input,
                        std::vector<mutate::PromotionRecord> records, size_t classes) {
  // next walks the records only for members that had input. With had_input {true, false, true},
  // records[0] goes to member 0 and records[1] to member 2, while member 1 is marked unverified
  // with no stable file id.
  size_t next = 0;
  bool all_verified = true;
  for (size_t i = 0; i < group.members.size(); ++i) {
    review::ReviewMember& m = group.members[i];
    if (!had_input[i]) {
      m.verified = false;
      m.unverified_reason = std::string(texts::kNoStableFileId);
      all_verified = false;
      continue;
    }
    if (next >= records.size()) fatal("promotion records are 1:1 with engine inputs");
    mutate::PromotionRecord& record = records[next++];
    if (!record.detail) {
      m.verified = true;
      m.unverified_reason.reset();
    } else {
      m.verified = false;
      m.unverified_reason = *record.detail;
      all_verified = false;
    }
    // Records are kept per item id and replace earlier ones; member_plan_record reads them back
    // when plans are built.
    state.promotion_records.insert_or_assign(m.item_id, std::move(record));
  }
  // Fully verified needs exactly one byte class and every member verified. With three members in
  // one class, a single failed read still leaves the group Similar.
  const bool fully_verified = classes == 1 && all_verified;
  group.contract_tier = fully_verified ? ContractTier::Verified : ContractTier::Similar;
  group.promoted = true;
  if (fully_verified) group.max_hamming = 0;
  if (!fully_verified) return;

  // Any pin or existing mark means a person has already touched the group, so automatic marks are
  // not added.
  for (const review::ReviewMember& m : group.members) {
    if (m.pinned || m.mark) return;
  }
  if (any_member_under_a_role(state, group)) return;
  // Every member gets auto_marked, which makes the plan record its removals as "auto" and check
  // them against the Verified tier.
  const size_t keeper = oldest_member(group.members);
  const uint64_t keeper_id = group.members[keeper].item_id;
  for (size_t i = 0; i < group.members.size(); ++i) {
    review::ReviewMember& m = group.members[i];
    m.auto_marked = true;
    if (i == keeper) {
      m.mark = Mark::Keep;
      m.keep_reason = std::string(texts::kAutoKeepReason);
    } else {
      m.mark = Mark::Remove;
      m.keep_reason = fmt::format(texts::kAutoRemoveReason, keeper_id);
    }
  }
}

// Members of a promoted group whose files could not be opened or read when it was promoted.
uint64_t unreadable_members(const EngineState& state, const review::GroupRow& group) {
  uint64_t count = 0;
  for (const review::ReviewMember& m : group.members) {
    auto record = state.promotion_records.find(m.item_id);
    if (record != state.promotion_records.end() && record->second.read_failed) count += 1;
  }
  return count;
}

}  // namespace

void set_promotion_unlocked_hook(std::function<void(uint64_t)> hook) {
  unlocked_hook() = std::move(hook);
}

std::vector<uint64_t> promotable_group_ids(const std::vector<review::GroupRow>& groups) {
  std::vector<uint64_t> ids;
  for (const review::GroupRow& g : groups) {
    if (!g.dismissed && !g.promoted && g.perceptual_tier == PerceptualTier::LooksIdentical)
      ids.push_back(g.group_id);
  }
  return ids;
}

// Pairs are compared by mtime first, then item id. Given (5, id 9), (5, id 2) and (3, id 7), the
// third wins. An empty list returns 0.
size_t oldest_member(const std::vector<review::ReviewMember>& members) {
  size_t best = 0;
  for (size_t i = 1; i < members.size(); ++i) {
    const auto key = std::pair(members[i].mtime, members[i].item_id);
    if (key < std::pair(members[best].mtime, members[best].item_id)) best = i;
  }
  return best;
}

// The inputs are taken under the lock, the lock is released while files are read, then the group
// is looked up and rechecked under a new lock. A group that is already promoted returns success
// without work at either point.
CommandResult<void> promote_group_impl(const EngineBackend& engine, uint64_t group_id) noexcept {
  std::vector<mutate::PromotionInput> inputs;
  std::vector<bool> had_input;
  {
    auto state = engine.lock_state();
    const review::GroupRow* group = review::find_group(state->groups, group_id);
    if (group == nullptr) return err(ce::GroupNotFound{group_id});
    if (group->perceptual_tier != PerceptualTier::LooksIdentical)
      return err(ce::NotPromotable{group_id, std::string(texts::kNotPromotable)});
    if (group->dismissed)
      return err(ce::GroupDismissed{group_id, std::string(texts::kPromoteDismissed)});
    if (group->promoted) return {};
    for (const review::ReviewMember& m : group->members) {
      auto entry = state->identity_map.find(m.item_id);
      // A member is verified only when its identity record exists and carries a file id; had_input
      // keeps member order so apply_verification can line the records back up.
      const bool usable = entry != state->identity_map.end() && entry->second.file_id.has_value();
      had_input.push_back(usable);
      if (usable) inputs.push_back({entry->second.path, *entry->second.file_id});
    }
  }

  if (const auto& hook = unlocked_hook()) hook(group_id);
  mutate::PromotionOutcome outcome = mutate::verify_members_for_promotion(inputs);

  auto state = engine.lock_state();
  review::GroupRow* group = review::find_group(state->groups, group_id);
  // The group is looked up again by id because the lock was let go during verification.
  if (group == nullptr) return err(ce::GroupNotFound{group_id});
  if (group->promoted) return {};
  // Dismissed while its files were read: promoting it now would change a group the user set
  // aside, and its dismissal record (written unpromoted) would no longer match it.
  if (group->dismissed)
    return err(ce::GroupDismissed{group_id, std::string(texts::kPromoteDismissed)});
  apply_verification(*state, *group, had_input, std::move(outcome.records), outcome.classes.size());
  // Only reached when verification was applied; the early returns after relocking leave the change
  // count alone.
  engine.count_change();
  return {};
}

CommandResult<PromoteAllSummary> promote_all_impl(const EngineBackend& engine) noexcept {
  std::vector<uint64_t> ids;
  PromoteAllSummary summary;
  {
    // The "before" counts are taken from one snapshot, covering only groups that look identical.
    auto state = engine.lock_state();
    ids = promotable_group_ids(state->groups);
    for (const review::GroupRow& g : state->groups) {
      if (g.perceptual_tier != PerceptualTier::LooksIdentical) continue;
      if (g.dismissed) {
        summary.groups_dismissed += 1;
      } else if (g.promoted) {
        summary.groups_promoted_before += 1;
        summary.members_unreadable_before += unreadable_members(*state, g);
      }
    }
  }
  for (uint64_t id : ids) {
    // A group dismissed during the run ends it with that error; one promoted elsewhere meanwhile
    // succeeds and is counted below.
    if (auto promoted = promote_group_impl(engine, id); !promoted)
      return err(std::move(promoted).error());
    auto state = engine.lock_state();
    const review::GroupRow& group = state->groups[id];
    summary.groups_promoted += 1;
    if (group.contract_tier == ContractTier::Verified) summary.groups_verified += 1;
    summary.members_unreadable += unreadable_members(*state, group);
    // Members whose verified flag is anything but true count as unverified.
    for (const review::ReviewMember& m : group.members) {
      if (m.verified == true)
        summary.members_verified += 1;
      else
        summary.members_unverified += 1;
    }
  }
  return summary;
}

}  // namespace quendry::backends
