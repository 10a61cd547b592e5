// The records of the bulk rules and the folder roles, by their wire names.

export type KeepPreference =
  | "Newest"
  | "Oldest"
  | "Largest"
  | "Smallest"
  | "ShortestPath"
  | "LongestPath"
  | "PreferredFolder"
  | "HighestResolution";

export type RuleScope = "All" | "VerifiedOnly" | "SimilarOnly";

export interface BulkRuleSummary {
  groups_touched: number;
  marks_set: number;
  dry_run: boolean;
  groups_skipped_leave_one: number;
  groups_skipped_pinned_conflict: number;
  groups_skipped_dismissed: number;
  groups_skipped_scope: number;
  groups_skipped_protected: number;
  groups_skipped_missing_dimensions: number;
  survivors_pinned_respected: number;
  members_spared_series_leave_one: number;
  /**
   * A rule run: the automatic pre-marks (or rule marks standing where they were) it re-decides.
   * Clearing rule marks: the cleared marks that stood where automatic pre-marks were.
   */
  auto_premarks_taken: number;
}

export type FolderRoleKind = "Protected" | "NeverAutoMark" | "Preferred";

export interface FolderRoleRowDto {
  role_id: number;
  role: FolderRoleKind;
  rank: number;
  display_path: string;
  member_count: number;
  group_count: number;
}
