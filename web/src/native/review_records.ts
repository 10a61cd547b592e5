// The review records the review workspace reads and sends, by their wire names.
import type { AuditAccounting } from "./plan_records";

export type PerceptualTier = "LooksIdentical" | "LooksSimilar";
export type ContractTier = "Verified" | "Similar";
export type Mark = "Keep" | "Remove";
/** The mark argument of `set_member_mark` (lower case; null clears the mark). */
export type MarkValue = "keep" | "remove" | null;

export type MemberFolderRole =
  | { kind: "Protected"; role_id: number; display_path: string }
  | { kind: "NeverAutoMark"; role_id: number; display_path: string }
  | { kind: "Preferred"; role_id: number; display_path: string; rank: number };

export interface MemberDto {
  item_id: number;
  path: string;
  size_bytes: number;
  mtime_unix: number;
  mark: Mark | null;
  mark_origin: "Hand" | "Rule" | null;
  pinned: boolean;
  folder_role: MemberFolderRole | null;
  keep_reason: string | null;
  has_file_id: boolean;
  verified: boolean | null;
  unverified_reason: string | null;
  width: number | null;
  height: number | null;
  captured_unix: number | null;
}

export interface EdgeDto {
  a_item_id: number;
  b_item_id: number;
  tier: PerceptualTier;
  hamming: number;
  rotation: string;
}

export interface GroupDetailDto {
  group_id: number;
  perceptual_tier: PerceptualTier;
  contract_tier: ContractTier;
  promoted: boolean;
  dismissed: boolean;
  members: MemberDto[];
  edges: EdgeDto[];
}

/**
 * The answer of a dismissal or undismissal: the group's detail, and why the change could not be
 * saved to the library's dismissal file (it then holds only until the next scan or until Quendry closes), or null.
 */
export interface DismissalChangeDto extends GroupDetailDto {
  save_error: string | null;
}

/** What "Verify all identical" did. */
export interface PromoteAllDto {
  groups_promoted: number;
  groups_verified: number;
  members_verified: number;
  members_unverified: number;
  /** Groups that look identical, are not dismissed, and were checked by an earlier press. */
  groups_promoted_before: number;
  /** Files of the groups this press checked that could not be opened or read. */
  members_unreadable: number;
  /** Files of the groups in `groups_promoted_before` that could not be opened or read then. */
  members_unreadable_before: number;
  /** Groups that look identical and are dismissed: no press checks them. */
  groups_dismissed: number;
}

export interface MarkChangeDto {
  group_id: number;
  item_id: number;
  mark: Mark | null;
  undo_depth: number;
  redo_depth: number;
}

export interface DismissalSummaryDto {
  active: number;
  stale_records: number;
  /** The dismissals and undismissals the library's dismissal file does not hold, by group id. */
  unsaved: UnsavedDismissal[];
  /**
   * Groups not dismissed now that were dismissed after verifying in an earlier review of the same
   * files: a new review builds them unverified, so that decision is not applied again.
   */
  dismissed_before_rescan: number;
  /** Their ids, ascending. */
  dismissed_before_rescan_group_ids: number[];
}

/** A dismissal (or undismissal) whose save failed: it holds only until the next scan or until Quendry closes. */
export interface UnsavedDismissal {
  group_id: number;
  dismissed: boolean;
  /** Why the save failed, as the native side says it. */
  cause: string;
}

export interface GroupViewResultDto {
  visible_groups: number;
  view_revision: number;
}

export interface FolderRollupRowDto {
  folder_id: number;
  display_path: string;
  group_count: number;
  member_count: number;
  bytes: number;
}

export type RemovalsSortKey = "SizeDesc" | "SizeAsc" | "PathAsc" | "DeltaDesc" | "GroupId";

export interface RemovalRowDto {
  group_id: number;
  item_id: number;
  path: string;
  size_bytes: number;
  mtime_ns: number;
  keeper_path: string;
  keeper_size_bytes: number;
  delta_bytes: number;
}

export interface RemovalsViewDto {
  total_rows: number;
  rows: RemovalRowDto[];
}

export type GroupSortKey =
  | "Default"
  | "Tier"
  | "MemberCount"
  | "Bytes"
  | "WastedBytes"
  | "LargestMember"
  | "FolderCount"
  | "MaxHamming"
  | "MarkedCount";
export type SortDirection = "Asc" | "Desc";
export type SortPair = [GroupSortKey, SortDirection];
export type TierFilter = "All" | "Verified" | "Similar";
export type MarkFilter = "All" | "AnyMarked" | "Unmarked" | "Promoted" | "Unpromoted" | "Dismissed";

/** The list's order and filters as `group_view` takes them. */
export interface GroupViewDto {
  sort: SortPair[];
  tier_filter: TierFilter;
  mark_filter: MarkFilter;
  path_query: string | null;
  min_group_bytes: number | null;
  folder_id: number | null;
}

/** The `accounting` object of the JSON audit report. */
export type Accounting = AuditAccounting;
