// Keep-preference rules: pick one keeper per group, mark the rest Remove, and clear rule marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/argument_records.h"
#include "app/records/review_records.h"
#include "app/review/folder_roles.h"
#include "app/review/marks.h"
#include "app/review/model.h"

namespace quendry::review {

// Only this many preferences of a rule take part anywhere; the rest are ignored.
inline constexpr size_t kPreferencesUsed = 3;

// <0 when a is better than b under one preference, >0 when b is, 0 when they are equal.
int compare_preference(KeepPreference preference, const ReviewMember& a,
                       const std::optional<EffectiveRole>& role_a, const ReviewMember& b,
                       const std::optional<EffectiveRole>& role_b);

// Keeper order over the first three preferences, then the lower item id.
bool compare_by_preference(const std::vector<KeepPreference>& keep, const ReviewMember& a,
                           const std::optional<EffectiveRole>& role_a, const ReviewMember& b,
                           const std::optional<EffectiveRole>& role_b);

// The UTC calendar date "YYYY-MM-DD" of whole seconds since 1970.
std::string format_utc_date(int64_t seconds);

// Runs the rule over every group; never refuses. Unless a dry run, writes the planned marks and
// empties the history; a dry run computes the same counts and changes nothing.
BulkRuleSummary apply_bulk_rule_impl(std::vector<GroupRow>& groups, const FolderRoleTable& roles,
                                     MarkHistory& history, const BulkRuleDto& rule,
                                     const SeriesParams& params);

// Clears every rule mark (dismissed groups too) and empties the history.
BulkRuleSummary clear_rule_marks_impl(std::vector<GroupRow>& groups, MarkHistory& history);

}  // namespace quendry::review
