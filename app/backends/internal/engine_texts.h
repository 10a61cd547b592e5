// The engine's own texts for promotion and plan building, as the page shows them.
#pragma once

#include <string_view>

namespace quendry::backends::texts {

// Promotion.
inline constexpr std::string_view kNotPromotable =
    "promotion requires a group whose weakest edge tier is LooksIdentical; this group has weaker "
    "edges and stays contract-tier Similar";
inline constexpr std::string_view kPromoteDismissed =
    "group is dismissed: promotion refuses it until it is undismissed";
inline constexpr std::string_view kNoStableFileId =
    "no stable file id recorded at scan; can be reviewed but never promoted or executed";
inline constexpr std::string_view kAutoKeepReason =
    "auto: byte-verified duplicate class; kept the oldest copy";
// {keeper's item id}
inline constexpr std::string_view kAutoRemoveReason =
    "auto: byte-equal to kept member (item_id {})";

// Plan building; the placeholders are named beside each text.
// {group id}
inline constexpr std::string_view kPlanDismissed =
    "group {} is dismissed — dismissed groups never enter an execution plan; undismiss and "
    "re-mark to include it";
// {item id}, {group id}
inline constexpr std::string_view kPlanProtected =
    "member {} of group {} is inside a Protected folder — its CURRENT folder role forbids removal "
    "regardless of the mark's age or origin; remove the role or clear the mark";
// {item id}, {group id}
inline constexpr std::string_view kPlanPinned =
    "member {} of group {} is pinned as a survivor but marked for removal; unpin it or clear the "
    "mark";
// {item id}
inline constexpr std::string_view kNoIdentityRecord = "member {} has no backend identity record";
// {item id}, {group id}, {library folder}
inline constexpr std::string_view kPlanOutsideLibrary =
    "member {} of group {} is not inside the selected library {} — only files inside the chosen "
    "folder are ever acted on";
// {group id}, {frames}. Two runs of 22 spaces, before "marked" and before the closing remark.
inline constexpr std::string_view kPlanSeriesLeaveOne =
    "group {} contains a burst series of {} frames with every frame                      marked "
    "for removal — a series must keep at least one frame                      ; keep one frame of "
    "the series first";
// {group id}
inline constexpr std::string_view kPlanNoSurvivor =
    "group {} has removals but no explicitly kept member; keep one first (the plan must state "
    "why the kept member is kept)";
inline constexpr std::string_view kUserKept = "user kept this member";
// {item id}, {group id}
inline constexpr std::string_view kPlanAutoOutsideVerified =
    "member {} of group {} carries an auto mark outside a byte-verified class — corrupted review "
    "state, refusing the whole plan";
// {item id}, {group id}, {unverified reason or "unverified"}
inline constexpr std::string_view kPlanNoHash =
    "member {} of group {} has no verifiable identity or content hash ({}); it can never be part "
    "of an execution plan";
// {path}, {group id}, {the refusal's text}
inline constexpr std::string_view kPlanSnapshotRefused = "snapshot refused for {} (group {}): {}";
// {item id}, {group id}
inline constexpr std::string_view kPlanNoEvidence =
    "member {} of group {} has no verification evidence; run promotion on the group first "
    "(revalidates against the reviewed content hash)";
// {item id}, {group id}
inline constexpr std::string_view kPlanVerifiedWithoutRecord =
    "member {} of group {} is marked verified in a promoted group but has no promotion record — "
    "corrupted review state, refusing the whole preview";
// {item id}, {group id}, {unverified reason or "no stable file id"}
inline constexpr std::string_view kPlanUnverifiable =
    "member {} of group {} is unverifiable ({}); it can never be part of an execution plan";
inline constexpr std::string_view kNothingMarked = "nothing is marked for removal";
// {the refusal's text}
inline constexpr std::string_view kSubsetIdentity =
    "executable subset failed plan-wide identity validation: {}";
// {item id}
inline constexpr std::string_view kPlannedWithoutIdentity =
    "planned removal member {} has no backend identity record — corrupted review state, refusing "
    "the whole preview";
// {item id}, {group id}
inline constexpr std::string_view kAliasNoIdentity =
    "member {} of group {} has no backend identity record — the cross-boundary alias guard cannot "
    "prove the subset safe, refusing the whole preview (internal inconsistency)";
// {item id}, {group id}, {recorded path}
inline constexpr std::string_view kAliasSameFile =
    "refusing the partial plan: member {} of group {} ({}) is the SAME PHYSICAL FILE as a planned "
    "removal but is not itself planned for removal — omission of its group cannot be used to "
    "escape the plan-wide identity rule";

}  // namespace quendry::backends::texts
