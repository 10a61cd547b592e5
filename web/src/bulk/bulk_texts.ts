// The bars' wording and orderings: preference and scope labels, the rule summary, the role order,
// the renumbering of Preferred ranks and the Folders bar's error line.
import type { CommandErrorDto } from "../native/command_error";
import { format_error } from "../util/format_error";
import { counted, format_count } from "../util/format";
import type { BulkRuleSummary, FolderRoleKind, FolderRoleRowDto, KeepPreference, RuleScope } from "../native/bulk_records";

export const PREFERENCES: [KeepPreference, string][] = [
  ["Newest", "Newest"],
  ["Oldest", "Oldest"],
  ["Largest", "Largest"],
  ["Smallest", "Smallest"],
  ["ShortestPath", "Shortest path"],
  ["LongestPath", "Longest path"],
  ["PreferredFolder", "Preferred folder"],
  ["HighestResolution", "Highest resolution"],
];

export const SCOPES: [RuleScope, string][] = [
  ["All", "All groups"],
  ["VerifiedOnly", "Verified only"],
  ["SimilarOnly", "Similar only"],
];

export const MAX_PREFERENCES = 3;

export function preference_label(preference: KeepPreference): string {
  return PREFERENCES.find(([value]) => value === preference)?.[1] ?? preference;
}

export function scope_label(scope: RuleScope): string {
  return SCOPES.find(([value]) => value === scope)?.[1] ?? scope;
}

/** The stack with one preference appended, unless it is full or already holds it. */
export function add_preference(stack: KeepPreference[], preference: KeepPreference): KeepPreference[] {
  if (stack.length >= MAX_PREFERENCES || stack.includes(preference)) return stack;
  return [...stack, preference];
}

/** The stack with the entries at `index` and `index + step` swapped (unchanged at the ends). */
export function move_preference(stack: KeepPreference[], index: number, step: -1 | 1): KeepPreference[] {
  const other = index + step;
  if (index < 0 || index >= stack.length || other < 0 || other >= stack.length) return stack;
  const next = [...stack];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

/** The overlay's lines, every count before its text, zeros included. */
export function preview_lines(summary: BulkRuleSummary): string[] {
  const lines: [number, string, string][] = [
    [summary.groups_touched, "group", "would receive marks"],
    [summary.marks_set, "rule-origin mark", "would be set"],
    [summary.groups_skipped_leave_one, "group", "skipped — leave-one cannot be satisfied"],
    [summary.groups_skipped_pinned_conflict, "group", "skipped — pinned survivor conflict"],
    [summary.groups_skipped_dismissed, "group", "skipped — dismissed"],
    [summary.groups_skipped_scope, "group", "skipped — outside the scope"],
    [summary.groups_skipped_protected, "group", "skipped — every member is in a Protected folder"],
    [summary.groups_skipped_missing_dimensions, "group", "skipped — a candidate has no dimensions (highest-resolution rule)"],
    [summary.survivors_pinned_respected, "pinned survivor", "respected"],
  ];
  return lines.map(([count, word, text]) => `${counted(count, word)} ${text}`);
}

/** The summary as one line: touched groups and marks, then the skip counts above 0. */
export function summary_text(summary: BulkRuleSummary): string {
  const parts = [
    `${counted(summary.groups_touched, "group")} touched`,
    `${counted(summary.marks_set, "mark")} ${summary.dry_run ? "would be set" : "set"}`,
  ];
  const skips: [number, string][] = [
    [summary.groups_skipped_leave_one, "skipped (leave-one)"],
    [summary.groups_skipped_pinned_conflict, "skipped (pinned conflict)"],
    [summary.groups_skipped_dismissed, "skipped (dismissed)"],
    [summary.groups_skipped_scope, "skipped (scope)"],
    [summary.groups_skipped_protected, "skipped (protected)"],
    [summary.groups_skipped_missing_dimensions, "skipped (missing dimensions)"],
    [summary.survivors_pinned_respected, "pinned respected"],
  ];
  for (const [count, text] of skips) if (count > 0) parts.push(`${format_count(count)} ${text}`);
  return parts.join(" · ");
}

export const APPLIED_SUFFIX = " · undo ring cleared — “Clear rule marks” reverts";

const those_members = (count: number) => (count === 1 ? "that member" : "those members");

// A rule withdraws rule marks only in the groups it decides: every skip the preview counts (scope,
// dismissed, protected, pinned, leave-one, missing dimensions) leaves the group as it was, so an
// earlier rule's marks there stay and still run. (A dismissed group holds none: dismissing cleared
// them.)
const RESETS = "Applying resets previous rule marks in the groups it decides and re-decides them; a group it skips (outside its scope, or any other skip counted above) keeps its rule marks.";

/** The rule preview's note: what applying touches, and what clearing its marks will then leave. */
export function preview_note(summary: BulkRuleSummary): string {
  const taken = summary.auto_premarks_taken;
  if (taken === 0) {
    return `${RESETS} Hand marks and Verified auto pre-marks are never touched. Applying clears the undo ring — “Clear rule marks” is the revert affordance.`;
  }
  return (
    `${RESETS} Hand marks are never touched. It also re-decides ${counted(taken, "Verified auto pre-mark")}: ` +
    `they become rule marks, and “Clear rule marks” will then leave ${those_members(taken)} unmarked (verifying again does not pre-mark them). Applying clears the undo ring.`
  );
}

/** The toast of an applied rule: its summary, the automatic pre-marks it took, and the undo ring. */
export function applied_text(summary: BulkRuleSummary): string {
  const taken = summary.auto_premarks_taken;
  if (taken === 0) return `${summary_text(summary)}${APPLIED_SUFFIX}`;
  return `${summary_text(summary)} · ${counted(taken, "auto pre-mark")} re-decided · undo ring cleared — “Clear rule marks” will leave ${those_members(taken)} unmarked`;
}

/** The toast of cleared rule marks, naming the automatic pre-marks that went with them. */
export function cleared_text(summary: BulkRuleSummary): string {
  const cleared = `${counted(summary.marks_set, "rule mark")} cleared`;
  const taken = summary.auto_premarks_taken;
  if (taken === 0) return `${cleared} · hand marks and auto pre-marks kept`;
  return `${cleared} · hand marks kept · ${counted(taken, "auto pre-mark")} went with them (${those_members(taken)} ${taken === 1 ? "is" : "are"} unmarked now)`;
}

const KIND_ORDER: Record<FolderRoleKind, number> = { Protected: 0, NeverAutoMark: 1, Preferred: 2 };

/** Roles as the bar shows them: by kind, then rank, then id. */
export function order_roles(roles: FolderRoleRowDto[]): FolderRoleRowDto[] {
  return [...roles].sort(
    (a, b) => (KIND_ORDER[a.role] ?? 3) - (KIND_ORDER[b.role] ?? 3) || a.rank - b.rank || a.role_id - b.role_id,
  );
}

export interface RankChange {
  roleId: number;
  rank: number;
}

/**
 * The `set_preferred_rank` calls that move one Preferred role a place up (-1) or down (+1): the
 * Preferred roles in rank order, the role swapped with its neighbour, and every position whose
 * role does not already hold that rank renumbered 0, 1, 2, …
 */
export function preferred_rank_changes(roles: FolderRoleRowDto[], role_id: number, step: -1 | 1): RankChange[] {
  const preferred = roles
    .filter((role) => role.role === "Preferred")
    .sort((a, b) => a.rank - b.rank || a.role_id - b.role_id);
  const index = preferred.findIndex((role) => role.role_id === role_id);
  const other = index + step;
  if (index < 0 || other < 0 || other >= preferred.length) return [];
  [preferred[index], preferred[other]] = [preferred[other], preferred[index]];
  const changes: RankChange[] = [];
  preferred.forEach((role, i) => {
    if (role.rank !== i) changes.push({ roleId: role.role_id, rank: i });
  });
  return changes;
}

export function role_tag(role: FolderRoleRowDto): string {
  switch (role.role) {
    case "Protected":
      return "protected";
    case "NeverAutoMark":
      return "never auto-mark";
    case "Preferred":
      return `preferred · #${role.rank}`;
    default:
      return String(role.role);
  }
}

/** The bar's words for a refusal that came without a message. */
function role_refusal_text(refusal: CommandErrorDto): string {
  // The ids are checked: an error value handed on by hand may lack them.
  if (refusal.kind === "RoleDuplicate" && refusal.existing_role_id != null) {
    return `an existing role (#${refusal.existing_role_id}) already covers this folder`;
  }
  if (refusal.kind === "RoleNotFound" && refusal.role_id != null) return `role #${refusal.role_id} no longer exists`;
  return "refused";
}

/** The Folders bar's error line: "{kind}: {text}". */
export function bar_error_text(error: unknown): string {
  return format_error(error, (refusal) => `${refusal.kind}: ${role_refusal_text(refusal)}`);
}
