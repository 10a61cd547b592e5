// Plan building: the group checks, one member's evidence, the full plan and the executable
// subset with its alias guard.
#include "app/backends/internal/engine_plan.h"

#include <fmt/format.h>

#include <unordered_set>

#include "app/backends/engine_backend.h"
#include "app/backends/internal/engine_texts.h"
#include "app/backends/internal/member_folders.h"
#include "app/review/series.h"
#include "engine/mutate/removal/path_normalize.h"
#include "engine/mutate/removal/revalidate.h"
#include "engine/mutate/removal/validate_plan.h"
#include "engine/platform/path_components.h"
#include "engine/platform/utf8.h"

namespace quendry::backends {
namespace {

namespace ce = command_error;

// A refusal with a reason lets build_executable_subset_impl leave the group out and log it in the
// skip ledger; whole_plan's empty reason makes both plan builders refuse everything, because the
// review contradicts itself.
GroupRefusal skip(SkipReason reason, std::string message) {
  return GroupRefusal{std::move(message), reason};
}
GroupRefusal whole_plan(std::string message) {
  return GroupRefusal{std::move(message), std::nullopt};
}

bool marked_remove(const review::ReviewMember& m) {
  return m.mark == Mark::Remove;
}

// A removal is a person's decision unless promotion pre-marked it: a mark made by hand, and a
// keep-preference rule's, which a person chose and applied, are written "human"; only automatic
// pre-marks are written "auto".
bool decided_by_human(const review::ReviewMember& m) {
  return !m.auto_marked;
}

// Groups with no Remove mark are never checked, planned or counted as marked.
bool has_removal(const review::GroupRow& g) {
  for (const review::ReviewMember& m : g.members)
    if (marked_remove(m)) return true;
  return false;
}

// One member's evidence: its reviewed file, re-read from the disk, or why it has none.
Result<mutate::ReviewedFile, GroupRefusal> member_plan_record(const EngineState& state,
                                                              const review::GroupRow& group,
                                                              const review::ReviewMember& m) {
  // Members with a promotion record must prove their file again on disk; members without one are
  // judged by the group's promotion state and their own verification flags.
  const uint64_t gid = group.group_id;
  auto record = state.promotion_records.find(m.item_id);
  if (record != state.promotion_records.end()) {
    const mutate::PromotionRecord& r = record->second;
    // A record lacking an id or hash means verification did not finish for that file, so the group
    // is skipped and the record's detail becomes the reason.
    if (!r.file_id || !r.content_hash)
      return err(skip(SkipReason::MemberUnverifiable,
                      fmt::format(texts::kPlanNoHash, m.item_id, gid,
                                  r.detail ? *r.detail : std::string("unverified"))));
    auto entry = state.identity_map.find(m.item_id);
    if (entry == state.identity_map.end())
      return err(whole_plan(fmt::format(texts::kNoIdentityRecord, m.item_id)));
    // The file at the identity path is re-read and must still match the recorded id and content
    // hash; a changed or vanished file skips the group rather than refusing the plan.
    auto file = mutate::revalidate_before_planning(entry->second.path, *r.file_id, *r.content_hash);
    if (!file)
      return err(skip(SkipReason::MemberUnverifiable,
                      fmt::format(texts::kPlanSnapshotRefused, utf8_lossy(entry->second.path), gid,
                                  mutate::mutate_error_display(file.error()))));
    return std::move(file).value();
  }
  // An unpromoted group has no byte evidence for any member, so it is skipped.
  if (!group.promoted)
    return err(skip(SkipReason::NotPromoted, fmt::format(texts::kPlanNoEvidence, m.item_id, gid)));
  // apply_verification gives a record to every member that had a file id, and marks the others
  // false. A promoted member with a file id, no record and no false flag cannot arise from
  // promotion, so the whole plan is refused.
  if (m.has_file_id && m.verified != false)
    return err(whole_plan(fmt::format(texts::kPlanVerifiedWithoutRecord, m.item_id, gid)));
  // Members promotion could not verify fall back to their stored reason, or "no stable file id"
  // when none was kept.
  return err(skip(
      SkipReason::MemberUnverifiable,
      fmt::format(texts::kPlanUnverifiable, m.item_id, gid,
                  m.unverified_reason ? *m.unverified_reason : std::string("no stable file id"))));
}

// groups and removal_ids come only from passing groups; entries hold the skipped ones; marked
// counts every group with a removal, whether it passed or not.
struct SubsetResult {
  std::vector<mutate::PlanGroup> groups;
  std::vector<SkipEntryDto> entries;
  std::vector<uint64_t> removal_ids;
  uint64_t marked = 0;
};

}  // namespace

SkipLedgerDto tally_skip_ledger(const std::vector<SkipEntryDto>& entries, uint64_t included_groups,
                                uint64_t marked_groups) {
  SkipLedgerDto ledger;
  for (const SkipEntryDto& e : entries) ledger.add(e);
  ledger.included_groups = included_groups;
  ledger.marked_groups_total = marked_groups;
  return ledger;
}

// Checks run in a fixed order: dismissed, protected, pinned, outside library, series, survivor,
// then evidence. The first that fails decides the reason, so a group failing several reports only
// the earliest.
Result<mutate::PlanGroup, GroupRefusal> validate_plan_members(const EngineBackend& engine,
                                                              const EngineState& state,
                                                              const review::GroupRow& group) {
  const uint64_t gid = group.group_id;
  if (group.dismissed)
    return err(skip(SkipReason::Dismissed, fmt::format(texts::kPlanDismissed, gid)));

  for (size_t i = 0; i < group.members.size(); ++i) {
    const review::ReviewMember& m = group.members[i];
    if (!marked_remove(m)) continue;
    auto role = effective_role_of_member(state, group, i);
    if (role && role->kind == FolderRole::Protected)
      return err(
          skip(SkipReason::ProtectedRemoval, fmt::format(texts::kPlanProtected, m.item_id, gid)));
  }
  for (const review::ReviewMember& m : group.members) {
    if (m.pinned && marked_remove(m))
      return err(skip(SkipReason::PinnedRemoval, fmt::format(texts::kPlanPinned, m.item_id, gid)));
  }
  // Without a bound root this check is skipped. A marked member with no identity record refuses
  // the whole plan.
  if (state.bound_root) {
    for (const review::ReviewMember& m : group.members) {
      if (!marked_remove(m)) continue;
      auto entry = state.identity_map.find(m.item_id);
      if (entry == state.identity_map.end())
        return err(whole_plan(fmt::format(texts::kNoIdentityRecord, m.item_id)));
      if (!path_at_or_below(entry->second.path, *state.bound_root))
        return err(
            skip(SkipReason::OutsideLibrary, fmt::format(texts::kPlanOutsideLibrary, m.item_id, gid,
                                                         utf8_lossy(*state.bound_root))));
    }
  }
  // A run counts only when it is non-empty and every member in it is marked Remove. Removing a
  // whole run would leave none of the series, so the group is skipped.
  const review::SeriesRuns series = review::form_series_runs(group, state.series_params);
  for (const std::vector<size_t>& run : series.runs) {
    bool all_removed = !run.empty();
    for (size_t i : run) all_removed = all_removed && marked_remove(group.members[i]);
    if (all_removed)
      return err(skip(SkipReason::SeriesLeaveOne,
                      fmt::format(texts::kPlanSeriesLeaveOne, gid, run.size())));
  }

  // With several Keep marks, the lowest item id survives; Keep on items 7 and 4 picks 4.
  const review::ReviewMember* survivor = nullptr;
  for (const review::ReviewMember& m : group.members) {
    if (m.mark == Mark::Keep && (survivor == nullptr || m.item_id < survivor->item_id))
      survivor = &m;
  }
  if (survivor == nullptr)
    return err(skip(SkipReason::NoExplicitSurvivor, fmt::format(texts::kPlanNoSurvivor, gid)));

  mutate::PlanGroup plan;
  const EngineScanInfo& info = engine.scan_info();
  // For example, incarnation 3, epoch 2 and group 5 give "3:2:g5".
  plan.group_id = fmt::format("{}:{}:g{}", info.incarnation, info.epoch, gid);
  plan.tier = group.contract_tier == ContractTier::Verified ? mutate::PlanTier::verified
                                                            : mutate::PlanTier::similar;
  // An empty keep reason is treated like a missing one and falls back to the user-kept text.
  plan.survivor_reason = survivor->keep_reason && !survivor->keep_reason->empty()
                             ? *survivor->keep_reason
                             : std::string(texts::kUserKept);
  for (const review::ReviewMember& m : group.members) {
    if (!marked_remove(m)) continue;
    // Promotion only pre-marks members of fully verified groups, so an automatic removal in a
    // Similar group, or on a member not verified true, contradicts the review and refuses the
    // whole plan.
    if (m.auto_marked && (group.contract_tier == ContractTier::Similar || m.verified != true))
      return err(whole_plan(fmt::format(texts::kPlanAutoOutsideVerified, m.item_id, gid)));
    // Each removal's evidence is re-read in member order, and the first refusal ends the group.
    auto file = member_plan_record(state, group, m);
    if (!file) return err(std::move(file).error());
    mutate::ReviewedFile& f = *file;
    plan.removals.push_back({std::move(f.path), std::move(f.file_id), std::move(f.content_hash),
                             f.size_bytes, f.mtime_ns, decided_by_human(m)});
  }
  // The survivor's file is re-read as well, so no removal is planned against a keeper whose bytes
  // cannot be confirmed.
  auto kept = member_plan_record(state, group, *survivor);
  if (!kept) return err(std::move(kept).error());
  plan.survivor = std::move(kept).value();
  return plan;
}

// The state lock is held for the whole build, disk re-reads included. Any refusal, skippable or
// not, refuses the plan, and only its message is kept.
CommandResult<std::vector<mutate::PlanGroup>> build_full_plan_impl(
    const EngineBackend& engine) noexcept {
  auto state = engine.lock_state();
  std::vector<mutate::PlanGroup> plan;
  for (const review::GroupRow& group : state->groups) {
    if (!has_removal(group)) continue;
    auto checked = validate_plan_members(engine, *state, group);
    if (!checked) return err(ce::PlanRefused{std::move(checked.error().message)});
    plan.push_back(std::move(checked).value());
  }
  if (plan.empty()) return err(ce::PlanRefused{std::string(texts::kNothingMarked)});
  return plan;
}

CommandResult<ExecutableSubset> build_executable_subset_impl(const EngineBackend& engine) noexcept {
  auto state = engine.lock_state();
  SubsetResult subset;
  for (const review::GroupRow& group : state->groups) {
    if (!has_removal(group)) continue;
    // Counted before validation, so marked_groups_total covers both passing and skipped groups.
    subset.marked += 1;
    auto checked = validate_plan_members(engine, *state, group);
    if (checked) {
      for (const review::ReviewMember& m : group.members)
        if (marked_remove(m)) subset.removal_ids.push_back(m.item_id);
      subset.groups.push_back(std::move(checked).value());
      continue;
    }
    GroupRefusal& refusal = checked.error();
    if (!refusal.reason) return err(ce::PlanRefused{std::move(refusal.message)});
    // For example, two marked members of 10 and 30 bytes give files 2 and bytes 40; unmarked
    // members are not counted.
    SkipEntryDto entry{group.group_id, *refusal.reason, 0, 0};
    for (const review::ReviewMember& m : group.members) {
      if (!marked_remove(m)) continue;
      entry.files += 1;
      entry.bytes += m.size_bytes;
    }
    subset.entries.push_back(entry);
  }
  if (subset.marked == 0) return err(ce::PlanRefused{std::string(texts::kNothingMarked)});
  // The ledger is built before the plan-wide checks, but it is only returned if they all pass.
  SkipLedgerDto ledger = tally_skip_ledger(subset.entries, subset.groups.size(), subset.marked);

  if (auto valid = mutate::validate_plan(subset.groups); !valid)
    return err(ce::PlanRefused{
        fmt::format(texts::kSubsetIdentity, mutate::mutate_error_display(valid.error()))});
  // Every planned item must still have an identity record at this point.
  for (uint64_t id : subset.removal_ids) {
    if (!state->identity_map.contains(id))
      return err(ce::PlanRefused{fmt::format(texts::kPlannedWithoutIdentity, id)});
  }

  // The alias guard: a planned file must not survive under another name or id anywhere in the
  // review, skipped and unmarked groups included.
  std::unordered_set<std::string> planned_ids;
  // Paths are compared in their lexically normalized form on both sides, so spelling differences
  // that normalization removes cannot hide an alias.
  std::unordered_set<std::string> planned_paths;
  for (const mutate::PlanGroup& g : subset.groups) {
    for (const mutate::PlanRemoval& r : g.removals) {
      planned_ids.insert(r.file_id);
      planned_paths.insert(mutate::normalize_path_lexically(r.path));
    }
  }
  // Planned members are left out of the guard, since matching their own id and path is expected.
  const std::unordered_set<uint64_t> planned_items(subset.removal_ids.begin(),
                                                   subset.removal_ids.end());
  // Every member of every group is scanned here, including dismissed and skipped ones. A member
  // with no identity record, or one sharing a planned file id or normalized path, refuses the
  // whole subset.
  for (const review::GroupRow& group : state->groups) {
    for (const review::ReviewMember& m : group.members) {
      if (planned_items.contains(m.item_id)) continue;
      auto entry = state->identity_map.find(m.item_id);
      if (entry == state->identity_map.end())
        return err(
            ce::PlanRefused{fmt::format(texts::kAliasNoIdentity, m.item_id, group.group_id)});
      const review::MemberIdentity& id = entry->second;
      if ((id.file_id && planned_ids.contains(*id.file_id)) ||
          planned_paths.contains(mutate::normalize_path_lexically(id.path)))
        return err(ce::PlanRefused{
            fmt::format(texts::kAliasSameFile, m.item_id, group.group_id, utf8_lossy(id.path))});
    }
  }
  return ExecutableSubset{std::move(subset.groups), std::move(ledger)};
}

}  // namespace quendry::backends
