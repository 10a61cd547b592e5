// The plan, run and copy records the plan screen reads, by their wire names.

export interface SkipEntryDto {
  group_id: number;
  reason: string;
  files: number;
  bytes: number;
}

export interface SkipLedgerDto {
  entries: SkipEntryDto[];
  groups: number;
  files: number;
  bytes: number;
  per_reason: Record<string, number>;
  included_groups: number;
  marked_groups_total: number;
}

export interface PlanRemovalDto {
  path: string;
  size_bytes: number;
  decision: string;
}

export interface PlanGroupDto {
  group_id: string;
  tier: string;
  survivor_path: string;
  survivor_reason: string;
  removals: PlanRemovalDto[];
}

/** A trash folder that the Trash of GLib desktops (GNOME and others) does not list, and how many of a plan's files go there. */
export interface UnlistedTrashDto {
  folder: string;
  removals: number;
}

export interface PlanPreview {
  digest: string;
  plan_scope: string;
  groups: PlanGroupDto[];
  total_removals: number;
  total_bytes: number;
  skipped: SkipLedgerDto;
  /** The trash folders the plan's files go to that the Trash of GLib desktops (GNOME and others) does not list; empty where it lists every one. */
  unlisted_trash_folders: UnlistedTrashDto[];
}

export interface RunItemDto {
  group_id: string;
  path: string;
  outcome: string;
  detail: string;
  /** Skipped because a file the review knew (this photo or its survivor) changed since review. */
  changed_since_review: boolean;
  /** Trashed into a trash folder the Trash of GLib desktops (GNOME and others) does not list: that folder; else "". */
  unlisted_trash_folder: string;
}

export interface RunReportDto {
  items: RunItemDto[];
  trashed: number;
  skipped: number;
  failed: number;
  cancelled: boolean;
}

export interface CopyResultDto {
  source: string;
  outcome: string;
  destination?: string | null;
  reason?: string | null;
}

export interface CopyReportDto {
  destination: string;
  copied: number;
  skipped: number;
  failed: number;
  results: CopyResultDto[];
}

/** The `accounting` object of the JSON audit report. */
export interface AuditAccounting {
  reclaimable_bytes: number;
  reclaimable_files: number;
  needs_verification_bytes: number;
  needs_verification_files: number;
  dismissed_bytes: number;
  dismissed_groups: number;
  protected_bytes: number;
  protected_files: number;
  skipped_invalid: number;
  plan_ineligible_groups: number;
}

const ACCOUNTING_KEYS: (keyof AuditAccounting)[] = [
  "reclaimable_bytes",
  "reclaimable_files",
  "needs_verification_bytes",
  "needs_verification_files",
  "dismissed_bytes",
  "dismissed_groups",
  "protected_bytes",
  "protected_files",
  "skipped_invalid",
  "plan_ineligible_groups",
];

/** An accounting record (the `report_accounting` reply), or null when a figure is missing. */
export function accounting_record(value: unknown): AuditAccounting | null {
  if (value === null || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  return ACCOUNTING_KEYS.every((key) => typeof record[key] === "number") ? (value as AuditAccounting) : null;
}

/** The accounting of the JSON audit report (`report.accounting`); null when the text holds none. */
export function report_accounting(report_text: unknown): AuditAccounting | null {
  try {
    const parsed = (typeof report_text === "string" ? JSON.parse(report_text) : report_text) as {
      report?: { accounting?: unknown };
    } | null;
    return accounting_record(parsed?.report?.accounting);
  } catch {
    return null;
  }
}
